/*
 * Fills the common replies and does the escaping they and the routes need. Each reply function
 * sets the status and replaces the body of the Reponse it is given; sending it is left to the
 * caller. decoderChemin and encoderChemin work on bytes, without checking that these form valid
 * UTF-8.
 */
#include "http.hpp"

namespace zelvane {

namespace {

// The digit's value from 0 to 15, or -1, which decoderChemin takes as a malformed escape.
int valeurHexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool caractereSurDansChemin(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // "%" is not in the list, so it is written "%25" and a name that holds one comes back intact
    // when decoded.
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string echapperHtml(std::string_view texte) {
    std::string resultat;
    // One pass over the source: the "&" of an entity just written is never escaped again.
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
    // A length set for another body would not match the message written below.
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
    // HEAD gets the content type a GET would get, but no body; other methods get neither.
    if (methode == http::verb::get || methode == http::verb::head) {
        reponse.set(http::field::content_type, "text/html; charset=utf-8");
        if (methode == http::verb::get)
            reponse.body() =
                "<a href=\"" + echapperHtml(cible) + "\">" + std::string(http::obsolete_reason(statut)) + "</a>.\n";
    }
}

void sansContenu(Reponse& reponse) {
    reponse.result(http::status::no_content);
    reponse.body().clear();
}

void pageIntrouvable(const Requete&, Reponse& reponse) {
    erreurTexte(reponse, http::status::not_found, "404 page not found");
}

std::optional<std::string> decoderChemin(std::string_view chemin) {
    std::string resultat;
    resultat.reserve(chemin.size());
    for (std::size_t i = 0; i < chemin.size(); ++i) {
        if (chemin[i] != '%') {
            resultat.push_back(chemin[i]);
            continue;
        }
        // Both digits must be there: "%4" has size 2 and fails at i = 0, while "%41" gives 4 * 16
        // + 1 = 65, "A". The decoding is done once only, so "%2541" gives "%41".
        if (i + 2 >= chemin.size()) return std::nullopt;
        const int fort = valeurHexa(chemin[i + 1]);
        const int faible = valeurHexa(chemin[i + 2]);
        if (fort < 0 || faible < 0) return std::nullopt;
        resultat.push_back(static_cast<char>(fort * 16 + faible));
        i += 2;
    }
    return resultat;
}

std::string encoderOctets(std::string_view texte, bool (*garder)(unsigned char)) {
    static constexpr char chiffres[] = "0123456789ABCDEF";
    std::string resultat;
    // Read as unsigned, a byte above 0x7F keeps a valid index into the digits: 0xC3 gives 12 and
    // 3, so "%C3". A signed char could index below the table.
    for (unsigned char c : texte) {
        if (garder(c)) {
            resultat.push_back(static_cast<char>(c));
        } else {
            resultat.push_back('%');
            resultat.push_back(chiffres[c >> 4]);
            resultat.push_back(chiffres[c & 0xF]);
        }
    }
    return resultat;
}

std::string encoderChemin(std::string_view chemin) { return encoderOctets(chemin, caractereSurDansChemin); }

}  // namespace zelvane
