#include "connexion.hpp"

#include <array>
#include <exception>
#include <utility>

#include <boost/beast/http.hpp>

namespace zelvane {

namespace {

namespace net = boost::asio;
using boost::beast::error_code;
using std::chrono::milliseconds;

// What a closing connection still reads of a client's unsent body so that its reply arrives:
// closing with unread bytes resets the connection and can destroy the reply in transit.
constexpr milliseconds delaiFermeture{1000};
constexpr std::uint64_t octetsFermetureMax = 4 * 1024 * 1024;
// How long a worker keeps a connection after a reply, waiting for its next request; then the
// connection goes back to wait without a thread.
constexpr milliseconds repriseMax{5};

// A transfer piece after piece until `fini`, each piece within the deadline its pace so far
// leaves it; the first error, if any.
template <class Fini, class Operation>
error_code auRythme(Liaison& liaison, const Delais& delais, Fini fini, Operation operation) {
    const auto debut = Connexion::Horloge::now();
    std::uint64_t total = 0;
    while (!fini()) {
        const auto ecoule = std::chrono::duration_cast<milliseconds>(Connexion::Horloge::now() - debut);
        liaison.delai(delais.delaiMorceau(total, ecoule));
        error_code erreur;
        total += operation(erreur);
        if (erreur) return erreur;
    }
    return {};
}

// The guard of a route that takes its body to a file, on the request head: false, with the
// refusal in `reponse`.
bool admettre(const Routeur::Aiguillage& aiguillage, const http::request_header<>& tete, Reponse& reponse) {
    if (aiguillage.corpsEnFichier == nullptr) return true;
    Requete requete;
    requete.message = http::request<http::string_body>(tete);
    return aiguillage.corpsEnFichier->admettre(requete, reponse);
}

}  // namespace

Connexion::Connexion(net::ip::tcp::socket socket, const Delais& delais, std::mutex& verrou)
    : socket_(std::move(socket)), liaison_(socket_), tampon_(tailleMaxEntetes), delais_(delais), verrou_(verrou) {}

bool Connexion::occuper() {
    std::lock_guard verrou(verrou_);
    if (evincee_) return false;
    entrer(Etat::occupee);
    return true;
}

template <class Corps>
error_code Connexion::lireCorps(http::request_parser<Corps>& analyseur) {
    return auRythme(
        liaison_, delais_, [&] { return analyseur.is_done(); },
        [&](error_code& erreur) { return http::read_some(liaison_, tampon_, analyseur, erreur); });
}

bool Connexion::ecrire(Reponse& reponse) {
    http::serializer<false, http::string_body> serialiseur(reponse);
    return !auRythme(
        liaison_, delais_, [&] { return serialiseur.is_done(); },
        [&](error_code& erreur) { return http::write_some(liaison_, serialiseur, erreur); });
}

Suite Connexion::renvoyer(const http::request_header<>& tete, Reponse& reponse) {
    completer(tete, false, reponse);
    return ecrire(reponse) ? Suite::fermer : Suite::abandonner;
}

Suite Connexion::refuser(const http::request_header<>& tete, const Refus& refus) {
    Reponse reponse;
    erreurTexte(reponse, refus.statut, refus.message);
    return renvoyer(tete, reponse);
}

Suite Connexion::refuserLecture(const http::request_header<>& tete, const error_code& erreur) {
    if (const auto refus = refusLecture(erreur)) return refuser(tete, *refus);
    return Suite::abandonner;
}

std::optional<Suite> Connexion::lireCorpsEnFichier(http::request_parser<CorpsCroissant>& analyseur,
                                                   const CorpsEnFichier& regle, Requete& requete,
                                                   std::optional<FichierProvisoire>& fichier) {
    // The head, the limits and what was read so far carry over to the new parser.
    http::request_parser<CorpsFichier> lecteur(std::move(analyseur));
    auto& corps = lecteur.get().body();
    corps.ouvrir(regle.dossier());
    fichier.emplace(corps.chemin);
    if (const error_code erreur = lireCorps(lecteur)) {
        // Gone before the refusal goes out: nothing half-written stays behind.
        fichier.reset();
        return refuserLecture(lecteur.get(), erreur);
    }
    corps.fermer();
    auto lu = lecteur.release();
    requete.message = http::request<http::string_body>(std::move(lu.base()));
    requete.fichierCorps = lu.body().chemin;
    requete.erreurCorps = lu.body().erreur;
    return std::nullopt;
}

Suite Connexion::requete(const Routeur& routeur) {
    http::request_parser<CorpsCroissant> analyseur;
    analyseur.header_limit(tailleMaxEntetes);
    analyseur.body_limit(routeur.limiteCorpsMax());
    liaison_.delai(delais_.entete);
    error_code erreur;
    http::read_header(liaison_, tampon_, analyseur, erreur);
    if (erreur) return refuserLecture(analyseur.get(), erreur);
    if (!occuper()) return Suite::abandonner;
    const Routeur::Aiguillage aiguillage = routeur.aiguiller(analyseur.get().target());
    const auto longueur = analyseur.content_length();
    if (const auto refus =
            refusEntete(analyseur.get(), analyseur.chunked(),
                        longueur ? std::optional<std::uint64_t>(*longueur) : std::nullopt, aiguillage.limiteCorps))
        return refuser(analyseur.get(), *refus);
    analyseur.body_limit(aiguillage.limiteCorps);
    Reponse reponse{http::status::ok, analyseur.get().version()};
    const bool admise = admettre(aiguillage, analyseur.get(), reponse);
    // Refused with its body still to come: what follows could be taken for a next request.
    if (!admise && !analyseur.is_done()) return renvoyer(analyseur.get(), reponse);
    Requete requete;
    std::optional<FichierProvisoire> fichier;
    // Without a body there is nothing to write: the handler sees an empty one.
    if (aiguillage.corpsEnFichier != nullptr && !analyseur.is_done()) {
        if (const auto suite = lireCorpsEnFichier(analyseur, *aiguillage.corpsEnFichier, requete, fichier))
            return *suite;
    } else {
        if (const error_code erreurCorps = lireCorps(analyseur)) return refuserLecture(analyseur.get(), erreurCorps);
        auto lu = analyseur.release();
        requete.message = http::request<http::string_body>(std::move(lu.base()), std::move(lu.body()));
    }

    Echange echange(requete.message, liaison_, socket_, delais_);
    requete.canal = &echange;
    try {
        if (admise) routeur.traiter(aiguillage, requete, reponse);
    } catch (const std::exception&) {
        reponse = Reponse{};
        erreurTexte(reponse, http::status::internal_server_error, "erreur interne du lanceur");
        reponse.keep_alive(false);
        echange.echouer();
    }
    // Gone before the reply: a client that reads it finds nothing left behind.
    fichier.reset();
    if (echange.enFlux()) return echange.terminer();
    completer(requete.message, requete.message.keep_alive(), reponse);
    if (!ecrire(reponse)) return Suite::abandonner;
    return reponse.keep_alive() ? Suite::continuer : Suite::fermer;
}

void Connexion::fermerEnDouceur() {
    error_code ignoree;
    socket_.shutdown(net::ip::tcp::socket::shutdown_send, ignoree);
    liaison_.delai(delaiFermeture);
    std::array<char, 16 * 1024> poubelle;
    std::uint64_t total = 0;
    while (total < octetsFermetureMax) {
        error_code erreur;
        total += liaison_.read_some(net::buffer(poubelle), erreur);
        if (erreur) break;
    }
}

bool Connexion::servir(const Routeur& routeur) {
    Suite suite = Suite::abandonner;
    try {
        for (;;) {
            suite = requete(routeur);
            if (suite != Suite::continuer) break;
            {
                std::lock_guard verrou(verrou_);
                if (evincee_) {
                    suite = Suite::abandonner;
                    break;
                }
                entrer(Etat::entete);
            }
            // The next request, when already here (pipelined) or sent at once, as a client
            // that keeps its connection often does, is served on this thread: handing the
            // connection back to the server's thread and on to a worker costs several
            // system calls and two thread switches.
            if (tampon_.size() == 0 && !liaison_.lisibleAvant(repriseMax)) return true;
        }
        if (suite == Suite::fermer) fermerEnDouceur();
    } catch (const std::exception&) {
        // A failing connection is dropped; the others and the launcher go on.
    }
    // Under the server's lock, under which other threads shut the socket down: closed here
    // meanwhile, its descriptor could already belong to another socket or file.
    std::lock_guard verrou(verrou_);
    error_code ignoree;
    socket_.close(ignoree);
    return false;
}

}  // namespace zelvane
