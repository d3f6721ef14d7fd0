#pragma once
// The HTTP/1.1 server on the loopback listener: keep-alive, and bounds on what a client may
// hold: deadlines for each read and write, a body limit per route, a cap on connections.
//
// Threads: one event thread (the caller of servir) accepts connections and holds every
// connection that waits for a request, without a thread of its own, with a single sweep for
// their idle deadline. When a request's first bytes come, the connection goes to a worker
// thread, which serves it synchronously, and the requests that follow within a moment: a
// handler may run for minutes (a tablet send, a long relay) without holding up anything else,
// since a new worker is started whenever none is free.
// Idle workers beyond a small reserve end.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "politique.hpp"
#include "routeur.hpp"

namespace zelvane {

class Connexion;

class Serveur {
public:
    explicit Serveur(Delais delais = {});
    // Waits for the requests under way; the others are closed.
    ~Serveur();

    // Binds and listens. On failure returns false with the system's text. The listener is
    // exclusive: on Windows no other socket may share the port, so one instance holds it.
    bool ecouter(const std::string& hote, unsigned short port, std::string& erreur);
    // The port actually bound (useful when 0 was asked).
    unsigned short port() const;

    // Accepts and serves connections until the listener is closed; other accept failures (no
    // descriptor left, a connection reset while queued) pass after a short pause. The workers
    // keep using the router: it must outlive the server (main's is static).
    void servir(const Routeur& routeur);
    // Closes the listener and the connections waiting for a request: servir returns (callable
    // from any thread). Requests under way are finished, then their connections close.
    void arreter();

private:
    // The parts that differ by system (serveur_linux.cpp, serveur_windows.cpp). Programs the
    // launcher starts (the browser) must not inherit its sockets: a browser still running after
    // the launcher would otherwise keep the port taken.
    // The listener, opened and not bound yet: not inherited, and bound alone to its port.
    static void preparerEcoute(boost::asio::ip::tcp::acceptor& accepteur, boost::system::error_code& erreur);
    // A connection just accepted: not inherited.
    static void preparerConnexion(boost::asio::ip::tcp::socket& socket);

    void accepter();
    // Each call to the following runs under verrou_.
    // Leaves the connection waiting for its next request on the event thread.
    void attendre(const std::shared_ptr<Connexion>& connexion);
    // The first bytes of its next request came (or the client left, or the read failed): on to
    // a free worker or a new one, woken or started once `verrou` is let go, or closed.
    void recevoir(const std::shared_ptr<Connexion>& connexion, const boost::system::error_code& erreur, std::size_t lus,
                  std::unique_lock<std::mutex>& verrou);
    // Makes room for a new connection at the cap: closes the one that has waited longest for
    // a request or its head. False when every connection is busy with a request.
    bool fairePlace();
    void fermer(Connexion& connexion);
    void retirer(const Connexion* connexion);

    // Outside the lock: a worker already counted in fils_.
    void demarrerFil();
    void travailler();
    // Closes the connections that have waited past their idle deadline, then comes back.
    void faireLaRonde();

    Delais delais_;
    const Routeur* routeur_ = nullptr;
    boost::asio::io_context contexte_;
    boost::asio::ip::tcp::acceptor accepteur_{contexte_};
    boost::asio::steady_timer pause_{contexte_};
    std::chrono::milliseconds dureePause_{5};  // after a failed accept, doubled up to a second
    boost::asio::steady_timer ronde_{contexte_};
    std::mutex verrou_;
    std::condition_variable fin_;      // a connection or a worker left
    std::condition_variable travail_;  // a connection waits for a worker, or the server stops
    std::list<std::shared_ptr<Connexion>> connexions_;
    std::deque<std::shared_ptr<Connexion>> aServir_;
    std::size_t fils_ = 0;
    std::size_t filsLibres_ = 0;
    bool arret_ = false;
};

}  // namespace zelvane
