/*
 * Judges a request by its head alone, comparing Host, absolute target and Origin with the fixed
 * lists of adresse.hpp. It holds no state of its own.
 */
#include "acces.hpp"

#include <algorithm>

#include <boost/beast/core/string.hpp>

#include "adresse.hpp"

namespace zelvane {

bool hoteAccepte(std::string_view hote) {
    return std::ranges::any_of(hotesLanceur, [&](std::string_view nom) { return boost::beast::iequals(hote, nom); });
}

VerdictHote verifierHote(const http::request_header<>& tete) {
    const auto nombre = tete.count(http::field::host);
    // HTTP/1.0 may omit Host, so a version 10 head without one goes on; two fields are invalid
    // even when identical.
    if (nombre > 1 || (nombre == 0 && tete.version() >= 11)) return VerdictHote::invalide;
    if (nombre == 1 && !hoteAccepte(tete[http::field::host])) return VerdictHote::refuse;
    const std::string_view cible = tete.target();
    for (std::string_view schema : {"http://", "https://"}) {
        if (cible.size() < schema.size() || !boost::beast::iequals(cible.substr(0, schema.size()), schema)) continue;
        const std::string_view reste = cible.substr(schema.size());
        if (!hoteAccepte(reste.substr(0, reste.find_first_of("/?#")))) return VerdictHote::refuse;
    }
    return VerdictHote::accepte;
}

bool origineAcceptee(std::string_view origine) {
    // Exact comparison, unlike hoteAccepte: letter case counts, and the opaque origin "null" is
    // refused.
    return std::ranges::find(originesLanceur, origine) != originesLanceur.end();
}

bool postDuLanceur(const Requete& requete, Reponse& reponse) {
    if (requete.message.method() != http::verb::post) {
        erreurTexte(reponse, http::status::method_not_allowed, "POST attendu");
        return false;
    }
    const auto origine = requete.message.find(http::field::origin);
    if (origine != requete.message.end() && !origineAcceptee(origine->value())) {
        erreurTexte(reponse, http::status::forbidden, "origine refusée");
        return false;
    }
    return true;
}

}  // namespace zelvane
