/*
 * String rules for the relay client: one keeps an address within permitted origins, the other
 * turns proxy variables into a server and a bypass list. They depend only on their arguments.
 */
#include "client_relais.hpp"

#include <algorithm>
#include <cctype>

namespace zelvane {

namespace {

std::string_view sansBlancs(std::string_view texte) {
    while (!texte.empty() && std::isspace(static_cast<unsigned char>(texte.front()))) texte.remove_prefix(1);
    while (!texte.empty() && std::isspace(static_cast<unsigned char>(texte.back()))) texte.remove_suffix(1);
    return texte;
}

}  // namespace

bool surOrigines(std::string_view adresse, const std::vector<std::string>& origines) {
    return std::ranges::any_of(origines, [&](const std::string& origine) {
        // "https://api.host@elsewhere/" or "https://api.host.elsewhere/" begin the same way.
        return adresse.starts_with(origine) &&
               (adresse.size() == origine.size() || adresse[origine.size()] == '/' || adresse[origine.size()] == '?');
    });
}

ReglageMandataire reglageMandataire(std::string_view httpsProxy, std::string_view noProxy) {
    ReglageMandataire reglage;
    std::string_view serveur = sansBlancs(httpsProxy);
    if (const auto schema = serveur.find("://"); schema != std::string_view::npos) serveur.remove_prefix(schema + 3);
    serveur = serveur.substr(0, serveur.find('/'));
    // The last "@" ends the credentials, as a password may hold one: "u:p@q@proxy:3128" gives
    // "proxy:3128".
    if (const auto arobase = serveur.rfind('@'); arobase != std::string_view::npos) serveur.remove_prefix(arobase + 1);
    if (serveur.empty()) return reglage;
    const auto crochet = serveur.rfind(']');  // an IPv6 address holds colons of its own
    const auto deuxPoints = serveur.rfind(':');
    // "[::1]" has its last colon inside the brackets, so it gets ":1080"; "[::1]:3128" keeps its
    // port.
    const bool avecPort =
        deuxPoints != std::string_view::npos && (crochet == std::string_view::npos || deuxPoints > crochet);
    reglage.serveur = std::string(serveur) + (avecPort ? "" : ":1080");

    std::size_t debut = 0;
    // With "<=", an empty list or a trailing comma gives one last empty name, which is skipped;
    // debut then passes the size and the loop ends.
    while (debut <= noProxy.size()) {
        const std::size_t fin = std::min(noProxy.find(',', debut), noProxy.size());
        std::string_view nom = sansBlancs(noProxy.substr(debut, fin - debut));
        debut = fin + 1;
        // Drops the server already set as well.
        if (nom == "*") return {};
        while (nom.starts_with('.') || nom.starts_with("*.")) nom.remove_prefix(nom.starts_with('.') ? 1 : 2);
        if (nom.empty()) continue;
        if (!reglage.contournement.empty()) reglage.contournement += ';';
        // "a.org, .b.org" becomes "a.org;*.a.org;b.org;*.b.org".
        reglage.contournement += std::string(nom) + ";*." + std::string(nom);
    }
    return reglage;
}

}  // namespace zelvane
