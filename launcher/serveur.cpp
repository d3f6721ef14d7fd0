#include "serveur.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "acces.hpp"
#include "processus.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace zelvane {

namespace {

using boost::asio::ip::tcp;
using boost::system::error_code;

namespace net = boost::asio;
using Horloge = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Under this no single field can pass what the HTTP library stores per field (64 KiB), which
// it would report by throwing, mid-parse, instead of an error the client can be told.
constexpr std::uint32_t tailleMaxEntetes = 64 * 1024;
// Beyond this a target cannot come back in a redirect's Location (same library limit).
constexpr std::size_t tailleMaxCible = 8 * 1024;
// What a closing connection still reads of a client's unsent body so that its reply arrives:
// closing with unread bytes resets the connection and can destroy the reply in transit.
constexpr milliseconds delaiFermeture{1000};
constexpr std::uint64_t octetsFermetureMax = 4 * 1024 * 1024;

// What the HTTP library asks of a body's reader beyond taking the bytes (put): nothing to do
// before or after them.
template <class Valeur>
class LecteurCorps {
public:
    template <bool estRequete, class Champs>
    LecteurCorps(http::header<estRequete, Champs>&, Valeur& corps) : corps_(corps) {}
    void init(const boost::optional<std::uint64_t>&, error_code& erreur) { erreur = {}; }
    void finish(error_code& erreur) { erreur = {}; }

protected:
    Valeur& corps_;
};

// A request body that grows with the bytes that arrive: the library's string body reserves
// the whole declared Content-Length up front, so a few heads could take gigabytes.
struct CorpsCroissant {
    using value_type = std::string;

    class reader : public LecteurCorps<value_type> {
    public:
        using LecteurCorps::LecteurCorps;
        template <class Tampons>
        std::size_t put(const Tampons& tampons, error_code& erreur) {
            const std::size_t taille = net::buffer_size(tampons);
            const std::size_t avant = corps_.size();
            corps_.resize(avant + taille);
            erreur = {};
            return net::buffer_copy(net::buffer(corps_.data() + avant, taille), tampons);
        }
    };
};

// A request body written to a file as it arrives (a board of up to 200 MiB): the launcher never
// holds it. The server opens the file before the body; when a write fails, the rest of the body
// is still read, so that the handler can answer with the reason.
struct CorpsFichier {
    struct value_type {
        std::filesystem::path chemin;
        std::ofstream flux;
        std::string erreur;  // the first failure, "<file> : <system text>"

        void echec() {
            if (erreur.empty()) erreur = echecEcriture(chemin);
            flux.setstate(std::ios::failbit);
        }
    };

    class reader : public LecteurCorps<value_type> {
    public:
        using LecteurCorps::LecteurCorps;
        template <class Tampons>
        std::size_t put(const Tampons& tampons, error_code& erreur) {
            erreur = {};
            errno = 0;
            for (auto it = net::buffer_sequence_begin(tampons); it != net::buffer_sequence_end(tampons); ++it) {
                const net::const_buffer tampon = *it;
                if (corps_.flux)
                    corps_.flux.write(static_cast<const char*>(tampon.data()),
                                      static_cast<std::streamsize>(tampon.size()));
            }
            if (!corps_.flux) corps_.echec();
            return net::buffer_size(tampons);
        }
    };
};

// A new name in the body files' folder for each request: a per-process random part, so that a
// file left by an earlier run is never taken for this one's, and a counter.
std::filesystem::path nomCorps() {
    static const std::uint64_t tirage = std::random_device{}() * 0x100000000ull + std::random_device{}();
    static std::atomic<std::uint64_t> compteur{0};
    char nom[64];
    std::snprintf(nom, sizeof nom, "corps-%016llx-%llu.tmp", static_cast<unsigned long long>(tirage),
                  static_cast<unsigned long long>(++compteur));
    return nom;
}

// The system's own text (in the user's language on Windows), as UTF-8 for the journal.
std::string texteErreur(const error_code& erreur) {
    if (erreur.category() == boost::asio::error::get_system_category()) return texteErreurSysteme(erreur.value());
    return erreur.message();
}

// Programs the launcher starts (the browser) must not inherit its sockets: a browser still
// running after the launcher would otherwise keep the port taken.
template <class Socket>
void nePasTransmettre(Socket& socket) {
#ifdef _WIN32
    const SOCKET descripteur = socket.native_handle();
    ::SetHandleInformation(reinterpret_cast<HANDLE>(descripteur), HANDLE_FLAG_INHERIT, 0);
#else
    const int descripteur = socket.native_handle();
    ::fcntl(descripteur, F_SETFD, ::fcntl(descripteur, F_GETFD) | FD_CLOEXEC);
#endif
}

// Headers every reply carries: it names the launcher (a second start checks it before
// handing over), its pages may not be framed by another site (clickjacking of the editor's
// buttons), and no content type is guessed.
void completer(const http::request_header<>& requete, bool garderConnexion, Reponse& reponse) {
    reponse.version(requete.version());
    reponse.keep_alive(garderConnexion && reponse.keep_alive());
    reponse.set(http::field::server, signatureServeur);
    reponse.set("X-Content-Type-Options", "nosniff");
    reponse.set("X-Frame-Options", "DENY");
    reponse.set("Content-Security-Policy", "frame-ancestors 'none'");
    const unsigned statut = reponse.result_int();
    if (statut == 204 || statut == 304 || statut < 200) {
        reponse.erase(http::field::content_length);
        reponse.body().clear();
        return;
    }
    if (reponse.find(http::field::content_length) == reponse.end()) reponse.content_length(reponse.body().size());
    if (requete.method() == http::verb::head) reponse.body().clear();
}

// Why a head or a body could not be read, as the reply the client gets (none: just close).
std::optional<std::pair<http::status, std::string_view>> refusLecture(const error_code& erreur) {
    if (erreur == http::error::body_limit) return {{http::status::payload_too_large, "requête trop volumineuse"}};
    if (erreur == http::error::header_limit)
        return {{http::status::request_header_fields_too_large, "en-têtes trop volumineux"}};
    if (erreur.category() == http::make_error_code(http::error::end_of_stream).category() &&
        erreur != http::error::end_of_stream && erreur != http::error::partial_message)
        return {{http::status::bad_request, "requête invalide"}};
    return std::nullopt;
}

// What is wrong with a request head before its body is read, if anything.
std::optional<std::pair<http::status, std::string_view>> refusEntete(
    const http::request_parser<CorpsCroissant>& analyseur, std::uint64_t limiteCorps) {
    const auto& tete = analyseur.get();
    // A coding other than chunked last leaves the body's end unknown: its bytes would be read
    // as the next request.
    if (tete.count(http::field::transfer_encoding) > 0 && !analyseur.chunked())
        return {{http::status::bad_request, "requête invalide"}};
    switch (verifierHote(tete)) {
        case VerdictHote::invalide: return {{http::status::bad_request, "requête invalide"}};
        case VerdictHote::refuse: return {{http::status::forbidden, "hôte refusé"}};
        case VerdictHote::accepte: break;
    }
    if (tete.target().size() > tailleMaxCible) return {{http::status::uri_too_long, "adresse trop longue"}};
    if (analyseur.content_length().value_or(0) > limiteCorps)
        return {{http::status::payload_too_large, "requête trop volumineuse"}};
    return std::nullopt;
}

bool erreurPassagere(const error_code& erreur) {
    return erreur != net::error::operation_aborted && erreur != net::error::bad_descriptor;
}

}  // namespace

milliseconds Delais::delaiMorceau(std::uint64_t octets, milliseconds ecoule) const {
    if (debitMin == 0) return blocage;
    // The moment the average falls below debitMin: grace + octets / debitMin.
    const auto limite = grace + milliseconds(static_cast<long long>(octets * 1000 / debitMin));
    return std::clamp(limite - ecoule, milliseconds(0), blocage);
}

// One connection on a thread of its own, with its own I/O context: each read and write runs
// as an operation with its deadline, then the thread is free to run the handler as long as it
// needs.
class Serveur::Connexion : public Canal {
public:
    Connexion(Serveur& serveur, const Routeur& routeur, std::unique_ptr<net::io_context> contexte, tcp::socket socket)
        : serveur_(serveur), routeur_(routeur), contexte_(std::move(contexte)), flux_(std::move(socket)) {}

    void servir();
    bool clientParti() override;
    bool commencerFlux(Reponse& tete) override;
    bool envoyerMorceau(std::string_view morceau) override;
    // A HEAD's reply is whole once its head is out: nothing to cut.
    void couperFlux() override { fluxRompu_ = fluxCommence_ && !teteSeule_; }

    // Under the server's lock. A connection is evictable while it waits for a request.
    bool enAttente() const { return enAttente_ && !evincee_; }
    Horloge::time_point depuis() const { return depuis_; }
    bool evincee() const { return evincee_; }
    void evincer() {
        evincee_ = true;
        net::post(*contexte_, [this] { flux_.close(); });
    }

private:
    // Runs one asynchronous operation to its end on this thread, within the deadline.
    template <class Operation>
    error_code executer(milliseconds delai, Operation operation, std::size_t* octets = nullptr) {
        error_code resultat;
        flux_.expires_after(delai);
        operation([&](error_code erreur, std::size_t n) {
            resultat = erreur;
            if (octets != nullptr) *octets = n;
        });
        contexte_->restart();
        contexte_->run();
        return resultat;
    }

    // One write of a reply sent in pieces; once one fails the reply is broken for good.
    template <class Operation>
    bool ecrireFlux(milliseconds delai, Operation operation) {
        fluxRompu_ = bool(executer(delai, std::move(operation)));
        return !fluxRompu_;
    }

    // A body read or a reply written piece after piece until `fini`, each piece within the
    // deadline its pace so far leaves it; the first error, if any.
    template <class Fini, class Operation>
    error_code auRythme(Fini fini, Operation operation) {
        const auto debut = Horloge::now();
        std::uint64_t total = 0;
        while (!fini()) {
            const auto ecoule = std::chrono::duration_cast<milliseconds>(Horloge::now() - debut);
            std::size_t octets = 0;
            if (const error_code erreur = executer(serveur_.delais_.delaiMorceau(total, ecoule), operation, &octets))
                return erreur;
            total += octets;
        }
        return {};
    }

    void boucle();
    bool terminerFlux();
    bool attendreRequete();
    // The body, within its deadlines; the read error, if any.
    template <class Corps>
    error_code lireCorps(http::request_parser<Corps>& analyseur);
    // The reply to a head or body that could not be read, if the client can be told.
    void refuserLecture(const http::request_header<>& tete, const error_code& erreur);
    // The body of a route that takes it to a file, once the route has admitted the head.
    bool lireCorpsEnFichier(http::request_parser<CorpsCroissant>& analyseur, const CorpsEnFichier& regle,
                            Requete& requete, std::optional<FichierProvisoire>& fichier);
    bool ecrire(Reponse& reponse);
    void refuser(const http::request_header<>& tete, http::status statut, std::string_view message);
    // A reply before the handler (or instead of it): the connection closes after it.
    void renvoyer(const http::request_header<>& tete, Reponse& reponse);
    void fermer(bool reponseEnvoyee);
    bool changerEtat(bool attente);

    Serveur& serveur_;
    const Routeur& routeur_;
    std::unique_ptr<net::io_context> contexte_;
    boost::beast::tcp_stream flux_;
    boost::beast::flat_buffer tampon_;
    // Guarded by the server's lock.
    bool enAttente_ = true;
    bool evincee_ = false;
    // The request being handled, and the state of a reply sent in pieces.
    const http::request<http::string_body>* requete_ = nullptr;
    bool fluxCommence_ = false;
    bool fluxEnMorceaux_ = false;
    bool teteSeule_ = false;  // a HEAD: the head a GET would get, and no body
    bool fluxRompu_ = false;
    bool garderApresFlux_ = false;
    Horloge::time_point depuis_ = Horloge::now();
};

bool Serveur::Connexion::changerEtat(bool attente) {
    std::lock_guard verrou(serveur_.verrou_);
    if (evincee_) return false;
    enAttente_ = attente;
    depuis_ = Horloge::now();
    return true;
}

bool Serveur::Connexion::clientParti() {
    auto& socket = flux_.socket();
    error_code erreur;
    socket.non_blocking(true, erreur);
    char octet;
    const std::size_t lu = socket.receive(net::buffer(&octet, 1), tcp::socket::message_peek, erreur);
    error_code ignoree;
    socket.non_blocking(false, ignoree);
    if (erreur == net::error::would_block) return false;
    return erreur || lu == 0;
}

bool Serveur::Connexion::commencerFlux(Reponse& tete) {
    if (fluxCommence_ || requete_ == nullptr) return false;
    fluxCommence_ = true;
    tete.body().clear();
    completer(*requete_, requete_->keep_alive(), tete);
    tete.erase(http::field::content_length);
    // Pieces go out as they come: waiting to fill a segment would only delay a picture.
    error_code ignoree;
    flux_.socket().set_option(tcp::no_delay(true), ignoree);
    fluxEnMorceaux_ = requete_->version() >= 11;
    teteSeule_ = requete_->method() == http::verb::head;
    if (fluxEnMorceaux_)
        tete.chunked(true);
    else
        tete.keep_alive(false);  // the body's end is the connection's
    garderApresFlux_ = tete.keep_alive();
    http::serializer<false, http::string_body> serialiseur(tete);
    return ecrireFlux(serveur_.delais_.blocage,
                      [&](auto fin) { http::async_write_header(flux_, serialiseur, std::move(fin)); });
}

bool Serveur::Connexion::envoyerMorceau(std::string_view morceau) {
    if (!fluxCommence_ || fluxRompu_) return false;
    if (morceau.empty() || teteSeule_) return true;  // an empty chunk would end the body
    const auto delai =
        serveur_.delais_.blocage +
        milliseconds(serveur_.delais_.debitMin == 0 ? 0 : morceau.size() * 1000 / serveur_.delais_.debitMin);
    const auto octets = net::buffer(morceau.data(), morceau.size());
    return ecrireFlux(delai, [&](auto fin) {
        if (fluxEnMorceaux_)
            net::async_write(flux_, http::make_chunk(octets), std::move(fin));
        else
            net::async_write(flux_, octets, std::move(fin));
    });
}

// The last, empty chunk that ends a body sent in pieces.
bool Serveur::Connexion::terminerFlux() {
    return ecrireFlux(serveur_.delais_.blocage,
                      [&](auto fin) { net::async_write(flux_, http::make_chunk_last(), std::move(fin)); });
}

// The idle wait: nothing has to come while the connection is kept alive, until inactivite.
bool Serveur::Connexion::attendreRequete() {
    if (tampon_.size() > 0) return true;
    std::size_t lus = 0;
    const error_code erreur = executer(
        serveur_.delais_.inactivite, [&](auto fin) { flux_.async_read_some(tampon_.prepare(4096), std::move(fin)); },
        &lus);
    tampon_.commit(lus);
    return !erreur && lus > 0;
}

template <class Corps>
error_code Serveur::Connexion::lireCorps(http::request_parser<Corps>& analyseur) {
    return auRythme([&] { return analyseur.is_done(); },
                    [&](auto fin) { http::async_read_some(flux_, tampon_, analyseur, std::move(fin)); });
}

void Serveur::Connexion::refuserLecture(const http::request_header<>& tete, const error_code& erreur) {
    if (const auto refus = refusLecture(erreur)) refuser(tete, refus->first, refus->second);
}

bool Serveur::Connexion::lireCorpsEnFichier(http::request_parser<CorpsCroissant>& analyseur,
                                            const CorpsEnFichier& regle, Requete& requete,
                                            std::optional<FichierProvisoire>& fichier) {
    {
        Reponse refus{http::status::ok, analyseur.get().version()};
        Requete tete;
        tete.message = http::request<http::string_body>(analyseur.get().base());
        tete.canal = this;
        if (!regle.admettre(tete, refus)) {
            renvoyer(analyseur.get(), refus);
            return false;
        }
    }
    // The head, the limits and what was read so far carry over to the new parser.
    http::request_parser<CorpsFichier> lecteur(std::move(analyseur));
    auto& corps = lecteur.get().body();
    const std::filesystem::path dossier = regle.dossier();
    std::error_code ignoree;
    std::filesystem::create_directories(dossier, ignoree);
    corps.chemin = dossier / nomCorps();
    fichier.emplace(corps.chemin);
    errno = 0;
    corps.flux.open(corps.chemin, std::ios::binary | std::ios::trunc);
    if (!corps.flux) corps.echec();
    if (const error_code erreur = lireCorps(lecteur)) {
        // Gone before the refusal goes out: nothing half-written stays behind.
        fichier.reset();
        refuserLecture(lecteur.get(), erreur);
        return false;
    }
    errno = 0;
    corps.flux.close();
    if (!corps.flux) corps.echec();

    auto lu = lecteur.release();
    requete.message = http::request<http::string_body>(std::move(lu.base()));
    requete.fichierCorps = lu.body().chemin;
    requete.erreurCorps = lu.body().erreur;
    return true;
}

bool Serveur::Connexion::ecrire(Reponse& reponse) {
    http::serializer<false, http::string_body> serialiseur(reponse);
    return !auRythme([&] { return serialiseur.is_done(); },
                     [&](auto fin) { http::async_write_some(flux_, serialiseur, std::move(fin)); });
}

// A request refused before its handler: plain-text error, then the connection is closed,
// since what may follow the head can no longer be told apart from a next request.
void Serveur::Connexion::refuser(const http::request_header<>& tete, http::status statut, std::string_view message) {
    Reponse reponse;
    erreurTexte(reponse, statut, message);
    renvoyer(tete, reponse);
}

void Serveur::Connexion::renvoyer(const http::request_header<>& tete, Reponse& reponse) {
    completer(tete, false, reponse);
    if (ecrire(reponse)) fermer(true);
}

void Serveur::Connexion::fermer(bool reponseEnvoyee) {
    error_code ignoree;
    flux_.socket().shutdown(tcp::socket::shutdown_send, ignoree);
    if (reponseEnvoyee) {
        const auto limite = Horloge::now() + delaiFermeture;
        std::array<char, 16 * 1024> poubelle;
        std::uint64_t total = 0;
        while (total < octetsFermetureMax && Horloge::now() < limite) {
            std::size_t lus = 0;
            const auto reste = std::chrono::duration_cast<milliseconds>(limite - Horloge::now());
            if (executer(
                    reste, [&](auto fin) { flux_.async_read_some(net::buffer(poubelle), std::move(fin)); }, &lus))
                break;
            total += lus;
        }
    }
    flux_.close();
}

void Serveur::Connexion::servir() {
    try {
        boucle();
    } catch (const std::exception&) {
        // A failing connection is dropped; the others and the launcher go on.
    }
    serveur_.retirer(this);
}

void Serveur::Connexion::boucle() {
    for (;;) {
        if (!attendreRequete()) break;
        http::request_parser<CorpsCroissant> analyseur;
        analyseur.header_limit(tailleMaxEntetes);
        analyseur.body_limit(routeur_.limiteCorpsMax());
        const error_code erreur = executer(serveur_.delais_.entete, [&](auto fin) {
            http::async_read_header(flux_, tampon_, analyseur, std::move(fin));
        });
        if (erreur) {
            refuserLecture(analyseur.get(), erreur);
            break;
        }
        if (!changerEtat(false)) break;
        const Routeur::Aiguillage aiguillage = routeur_.aiguiller(analyseur.get().target());
        if (const auto refus = refusEntete(analyseur, aiguillage.limiteCorps)) {
            refuser(analyseur.get(), refus->first, refus->second);
            break;
        }
        analyseur.body_limit(aiguillage.limiteCorps);
        Requete requete;
        requete.canal = this;
        std::optional<FichierProvisoire> fichier;
        // Without a body there is nothing to write: the handler sees an empty one.
        if (aiguillage.corpsEnFichier != nullptr && !analyseur.is_done()) {
            if (!lireCorpsEnFichier(analyseur, *aiguillage.corpsEnFichier, requete, fichier)) break;
        } else {
            if (const error_code erreurCorps = lireCorps(analyseur)) {
                refuserLecture(analyseur.get(), erreurCorps);
                break;
            }
            auto lu = analyseur.release();
            requete.message = http::request<http::string_body>(std::move(lu.base()), std::move(lu.body()));
        }

        Reponse reponse{http::status::ok, requete.message.version()};
        requete_ = &requete.message;
        fluxCommence_ = fluxRompu_ = false;
        try {
            routeur_.traiter(aiguillage, requete, reponse);
        } catch (const std::exception&) {
            reponse = Reponse{};
            erreurTexte(reponse, http::status::internal_server_error, "erreur interne du lanceur");
            reponse.keep_alive(false);
            // A reply already under way cannot become an error: it is cut short.
            fluxRompu_ = fluxCommence_;
        }
        requete_ = nullptr;
        // Gone before the reply: a client that reads it finds nothing left behind.
        fichier.reset();
        bool garder = false;
        if (fluxCommence_) {
            if (fluxRompu_ || (fluxEnMorceaux_ && !teteSeule_ && !terminerFlux())) break;
            garder = garderApresFlux_;
        } else {
            completer(requete.message, requete.message.keep_alive(), reponse);
            if (!ecrire(reponse)) break;
            garder = reponse.keep_alive();
        }
        if (!garder) {
            fermer(true);
            break;
        }
        if (!changerEtat(true)) break;
    }
}

bool Serveur::ecouter(const std::string& hote, unsigned short port, std::string& erreur) {
    error_code ec;
    const tcp::endpoint adresse(boost::asio::ip::make_address_v4(hote, ec), port);
    if (!ec) accepteur_.open(adresse.protocol(), ec);
    if (!ec) {
        nePasTransmettre(accepteur_);
#ifdef _WIN32
        // Never SO_REUSEADDR here: on Windows it lets a second process take the same port.
        using Exclusif = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
        accepteur_.set_option(Exclusif(true), ec);
#else
        // On Linux it never lets two sockets listen on one port; it lets a restart bind at once.
        accepteur_.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    }
    if (!ec) accepteur_.bind(adresse, ec);
    if (!ec) accepteur_.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) {
        erreur = texteErreur(ec);
        error_code ignoree;
        accepteur_.close(ignoree);
        return false;
    }
    return true;
}

Serveur::Serveur(Delais delais) : delais_(delais) {}

Serveur::~Serveur() {
    std::unique_lock verrou(verrou_);
    for (Connexion* connexion : connexions_)
        if (!connexion->evincee()) connexion->evincer();
    fin_.wait(verrou, [&] { return connexions_.empty(); });
}

unsigned short Serveur::port() const {
    error_code ignoree;
    return accepteur_.local_endpoint(ignoree).port();
}

bool Serveur::fairePlace() {
    Connexion* plusAncienne = nullptr;
    std::size_t actives = 0;
    for (Connexion* connexion : connexions_) {
        if (connexion->evincee()) continue;
        ++actives;
        if (connexion->enAttente() && (plusAncienne == nullptr || connexion->depuis() < plusAncienne->depuis()))
            plusAncienne = connexion;
    }
    if (actives < delais_.connexionsMax) return true;
    if (plusAncienne == nullptr) return false;
    plusAncienne->evincer();
    return true;
}

void Serveur::retirer(Connexion* connexion) {
    std::lock_guard verrou(verrou_);
    connexions_.remove(connexion);
    fin_.notify_all();
}

void Serveur::servir(const Routeur& routeur) {
    auto pause = milliseconds(5);
    net::steady_timer minuterie(contexte_);
    std::function<void()> accepter = [&] {
        auto contexteConnexion = std::make_unique<net::io_context>(1);
        auto socket = std::make_unique<tcp::socket>(*contexteConnexion);
        auto& accueil = *socket;
        accepteur_.async_accept(accueil, [&, contexteConnexion = std::move(contexteConnexion),
                                          socket = std::move(socket)](error_code erreur) mutable {
            if (erreur) {
                // Only a closed listener ends the loop; anything else passes after a pause.
                if (!erreurPassagere(erreur)) return;
                minuterie.expires_after(pause);
                pause = std::min(pause * 2, milliseconds(1000));
                minuterie.async_wait([&](error_code) { accepter(); });
                return;
            }
            pause = milliseconds(5);
            nePasTransmettre(*socket);
            try {
                std::unique_lock verrou(verrou_);
                if (fairePlace()) {
                    auto connexion =
                        std::make_unique<Connexion>(*this, routeur, std::move(contexteConnexion), std::move(*socket));
                    Connexion* inscrite = connexion.get();
                    // Still under the lock: the thread cannot leave the list before it is in it.
                    std::thread([connexion = std::move(connexion)] { connexion->servir(); }).detach();
                    connexions_.push_back(inscrite);
                }
            } catch (const std::system_error&) {
                // No thread available: this connection is closed, the next one may succeed.
            }
            accepter();
        });
    };
    accepter();
    contexte_.run();
}

void Serveur::arreter() {
    net::post(contexte_, [this] {
        error_code ignoree;
        accepteur_.close(ignoree);
    });
}

}  // namespace zelvane
