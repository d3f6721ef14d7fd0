#include "politique.hpp"

#include <algorithm>

#include <boost/asio/error.hpp>

#include "acces.hpp"

namespace zelvane {

using std::chrono::milliseconds;

milliseconds Delais::delaiMorceau(std::uint64_t octets, milliseconds ecoule) const {
    if (debitMin == 0) return blocage;
    // The moment the average falls below debitMin: grace + octets / debitMin.
    const auto limite = grace + milliseconds(static_cast<long long>(octets * 1000 / debitMin));
    return std::clamp(limite - ecoule, milliseconds(0), blocage);
}

milliseconds Delais::delaiEnvoi(std::size_t octets) const {
    return blocage + milliseconds(debitMin == 0 ? 0 : static_cast<long long>(octets * 1000 / debitMin));
}

std::optional<Refus> refusLecture(const boost::system::error_code& erreur) {
    if (erreur == http::error::body_limit) return Refus{http::status::payload_too_large, "requête trop volumineuse"};
    // A trailer longer than the buffer fills it, like a head too long for the parser.
    if (erreur == http::error::header_limit || erreur == http::error::buffer_overflow)
        return Refus{http::status::request_header_fields_too_large, "en-têtes trop volumineux"};
    if (erreur.category() == http::make_error_code(http::error::end_of_stream).category() &&
        erreur != http::error::end_of_stream && erreur != http::error::partial_message)
        return Refus{http::status::bad_request, "requête invalide"};
    return std::nullopt;
}

std::optional<Refus> refusEntete(const http::request_header<>& tete, bool enMorceaux,
                                 std::optional<std::uint64_t> longueur, std::uint64_t limiteCorps) {
    // A coding other than chunked last leaves the body's end unknown: its bytes would be read
    // as the next request.
    if (tete.count(http::field::transfer_encoding) > 0 && !enMorceaux)
        return Refus{http::status::bad_request, "requête invalide"};
    switch (verifierHote(tete)) {
        case VerdictHote::invalide: return Refus{http::status::bad_request, "requête invalide"};
        case VerdictHote::refuse: return Refus{http::status::forbidden, "hôte refusé"};
        case VerdictHote::accepte: break;
    }
    if (tete.target().size() > tailleMaxCible) return Refus{http::status::uri_too_long, "adresse trop longue"};
    if (longueur.value_or(0) > limiteCorps) return Refus{http::status::payload_too_large, "requête trop volumineuse"};
    return std::nullopt;
}

void completer(const http::request_header<>& requete, bool garderConnexion, Reponse& reponse) {
    reponse.version(requete.version());
    reponse.keep_alive(garderConnexion && reponse.keep_alive());
    reponse.set(http::field::server, signatureServeur);
    reponse.set("X-Content-Type-Options", "nosniff");
    reponse.set("X-Frame-Options", "DENY");
    // Beside any policy of the handler's own (a page's, a relayed answer's): the browser enforces both.
    reponse.insert("Content-Security-Policy", "frame-ancestors 'none'");
    const unsigned statut = reponse.result_int();
    if (statut == 204 || statut == 304 || statut < 200) {
        reponse.erase(http::field::content_length);
        reponse.body().clear();
        return;
    }
    if (reponse.find(http::field::content_length) == reponse.end()) reponse.content_length(reponse.body().size());
    if (requete.method() == http::verb::head) reponse.body().clear();
}

}  // namespace zelvane
