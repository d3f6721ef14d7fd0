#pragma once
// The HTTP/1.1 server on the loopback listener: keep-alive, one thread per connection so that
// a slow handler never holds up another, and bounds on what a client may hold: deadlines for
// each read and write, a body limit per route, a cap on connections.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "routeur.hpp"

namespace zelvane {

// The Server header of every reply: a second start checks it before handing over.
inline constexpr const char* signatureServeur = "ZelvaneCAA";

// How long a client may take. Every deadline runs for one operation (waiting for a request,
// reading its head, moving its body or the reply), never for the connection's life, and none
// runs while a handler works: a long tablet send or a streamed relay reply is never cut.
struct Delais {
    std::chrono::milliseconds inactivite{60'000};  // a kept-alive connection waiting for a request
    std::chrono::milliseconds entete{10'000};      // the whole request head, from its first byte
    std::chrono::milliseconds blocage{20'000};     // a body or a reply that does not move at all
    std::chrono::milliseconds grace{10'000};       // then the body or reply must average...
    std::uint64_t debitMin = 16 * 1024;            // ...this many bytes a second
    std::size_t connexionsMax = 128;

    // The deadline for the next piece of a transfer that has moved `octets` in `ecoule`:
    // at most `blocage`, and no later than the moment its average would fall below `debitMin`.
    std::chrono::milliseconds delaiMorceau(std::uint64_t octets, std::chrono::milliseconds ecoule) const;
};

class Serveur {
public:
    explicit Serveur(Delais delais = {});
    ~Serveur();

    // Binds and listens. On failure returns false with the system's text. The listener is
    // exclusive: on Windows no other socket may share the port, so one instance holds it.
    bool ecouter(const std::string& hote, unsigned short port, std::string& erreur);
    // The port actually bound (useful when 0 was asked).
    unsigned short port() const;

    // Accepts connections until the listener is closed; other accept failures (no descriptor
    // left, a connection reset while queued) pass after a short pause. Each connection runs on
    // a detached thread that keeps using the router: it must outlive them (main's is static).
    void servir(const Routeur& routeur);
    // Closes the listener: servir returns (callable from any thread).
    void arreter();

    class Connexion;

private:
    // Makes room for a new connection at the cap: closes the one that has waited longest for
    // a request. False when every connection is busy with a request.
    bool fairePlace();
    void retirer(Connexion* connexion);

    Delais delais_;
    boost::asio::io_context contexte_;
    boost::asio::ip::tcp::acceptor accepteur_{contexte_};
    std::mutex verrou_;
    std::condition_variable fin_;  // signalled when a connection leaves the list
    std::list<Connexion*> connexions_;
};

}  // namespace zelvane
