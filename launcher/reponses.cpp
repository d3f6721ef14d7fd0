/*
 * Fills a Reponse in place for the plain answers: a text error, a redirect, an empty 204. Nothing
 * is sent from here, and headers these functions don't touch stay as the caller left them.
 */
#include "http.hpp"

namespace zelvane {

// Works in one pass, so an ampersand it writes is not escaped again: `a&b<` gives `a&amp;b&lt;`.
// Both quote characters are replaced too, which lets the result stand inside a quoted attribute,
// as in `rediriger`.
std::string echapperHtml(std::string_view texte) {
    std::string resultat;
    for (char c : texte) {
        switch (c) {
            case '&': resultat += "&amp;"; break;
            case '<': resultat += "&lt;"; break;
            case '>': resultat += "&gt;"; break;
            case '"': resultat += "&#34;"; break;
            case '\'': resultat += "&#39;"; break;
            default: resultat.push_back(c);
        }
    }
    return resultat;
}

void erreurTexte(Reponse& reponse, http::status statut, std::string_view message) {
    // A length set earlier would describe the body replaced below.
    reponse.erase(http::field::content_length);
    reponse.set(http::field::content_type, "text/plain; charset=utf-8");
    reponse.set("X-Content-Type-Options", "nosniff");
    reponse.result(statut);
    reponse.body().assign(message);
    reponse.body().push_back('\n');
}

void rediriger(const Requete& requete, Reponse& reponse, http::status statut, const std::string& cible) {
    reponse.result(statut);
    reponse.set(http::field::location, cible);
    reponse.body().clear();
    const auto methode = requete.message.method();
    if (methode == http::verb::get || methode == http::verb::head) {
        reponse.set(http::field::content_type, "text/html; charset=utf-8");
        // HEAD gets the type GET would have but no body; other methods get neither.
        if (methode == http::verb::get)
            reponse.body() = "<a href=\"" + echapperHtml(cible) + "\">" +
                             std::string(http::obsolete_reason(statut)) + "</a>.\n";
    }
}

void sansContenu(Reponse& reponse) {
    reponse.result(http::status::no_content);
    reponse.body().clear();
}

}  // namespace zelvane
