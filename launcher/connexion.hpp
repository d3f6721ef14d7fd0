#pragma once
// One client connection while it has a request: reads the head within its deadline, applies the
// refusal rules, reads the body at the required pace (to memory or to a file), runs the handler
// through a fresh Echange, writes the reply, and closes gracefully when it must. Between
// requests the connection holds no thread, past a moment after each reply: the server keeps it
// waiting for its next bytes.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "corps.hpp"
#include "echange.hpp"
#include "liaison.hpp"
#include "politique.hpp"
#include "routeur.hpp"

namespace zelvane {

class Connexion {
public:
    using Horloge = std::chrono::steady_clock;

    // Where the connection stands, as the server sees it under its lock (`verrou`).
    enum class Etat {
        attente,  // waiting for a request, without a thread
        entete,   // its first bytes came, its head is being read
        occupee,  // a request is being served
    };

    Connexion(boost::asio::ip::tcp::socket socket, const Delais& delais, std::mutex& verrou);

    boost::asio::ip::tcp::socket& socket() { return socket_; }
    // What was read and not yet parsed; the server reads the first bytes of a request into it.
    boost::beast::flat_buffer& tampon() { return tampon_; }

    // Serves requests while their first bytes are already there or come within a moment of the
    // last reply. True when the connection waits for the next one; false when it has been closed.
    bool servir(const Routeur& routeur);

    // Under the server's lock. A connection may be evicted while it waits for a request or
    // for the rest of its head.
    Etat etat() const { return etat_; }
    Horloge::time_point depuis() const { return depuis_; }
    bool evincee() const { return evincee_; }
    void entrer(Etat etat) {
        etat_ = etat;
        depuis_ = Horloge::now();
    }
    // Marks it evicted; the caller closes it (waiting: from the server's thread) or shuts it
    // down (head being read: the thread that reads it then fails and closes).
    void evincer() { evincee_ = true; }

private:
    // One request, from its head to the end of its reply.
    Suite requete(const Routeur& routeur);
    // Under the lock: the head is read, the request becomes busy unless it was evicted.
    bool occuper();
    // The body, each piece within the deadline its pace so far leaves it; the read error, if any.
    template <class Corps>
    boost::beast::error_code lireCorps(http::request_parser<Corps>& analyseur);
    // A route that takes its body to a file: the body into a new file that `fichier` removes
    // when it goes. When it failed, what becomes of the connection (the client has its answer,
    // if it can be told).
    std::optional<Suite> lireCorpsEnFichier(http::request_parser<CorpsCroissant>& analyseur,
                                            const CorpsEnFichier& regle, Requete& requete,
                                            std::optional<FichierProvisoire>& fichier);
    // A whole reply, each piece at the required pace.
    bool ecrire(Reponse& reponse);
    // A reply before the handler or instead of it, after which the connection closes.
    Suite renvoyer(const http::request_header<>& tete, Reponse& reponse);
    Suite refuser(const http::request_header<>& tete, const Refus& refus);
    Suite refuserLecture(const http::request_header<>& tete, const boost::beast::error_code& erreur);
    // Ends the sending side, then reads for a moment what the client still sends, so that the
    // reply is not destroyed in transit by a reset.
    void fermerEnDouceur();

    boost::asio::ip::tcp::socket socket_;
    Liaison liaison_;
    boost::beast::flat_buffer tampon_;
    const Delais& delais_;
    std::mutex& verrou_;
    // Guarded by verrou_.
    Etat etat_ = Etat::attente;
    bool evincee_ = false;
    Horloge::time_point depuis_ = Horloge::now();
};

}  // namespace zelvane
