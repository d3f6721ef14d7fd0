#pragma once
// The router: exact patterns ("/ping") and subtree patterns ending in "/" ("/arasaac-api/"),
// the most specific one wins; "/" takes whatever no other pattern takes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http.hpp"

namespace zelvane {

// Lexical cleaning: no doubled slashes, no "." or ".." segments, a leading slash, the trailing
// slash kept.
std::string nettoyerChemin(std::string_view chemin);

// The path of a request target (origin or absolute form) still escaped, without the query.
std::optional<std::string_view> cheminBrut(std::string_view cible);

// Largest request body a route accepts unless its table entry says otherwise: the site, the
// heartbeat and the donation page take none worth the name.
inline constexpr std::uint64_t limiteCorpsParDefaut = 8 * 1024;

class Routeur {
public:
    // `limiteCorps`: the largest body the server reads for this route; beyond it, 413.
    void ajouter(std::string motif, Gestionnaire gestionnaire, std::uint64_t limiteCorps = limiteCorpsParDefaut);

    struct Choix {
        const Gestionnaire* gestionnaire = nullptr;  // null when the router redirects
        std::string redirection;                     // decoded path to redirect to
    };
    // The handler for a decoded path, or the path to redirect to.
    Choix choisir(std::string_view chemin) const;

    // The body limit for a raw request target: its route's, or the default when the router
    // itself answers (unreadable path, redirect).
    std::uint64_t limiteCorps(std::string_view cible) const;
    // The largest limit of the table, which no request may pass whatever its target.
    std::uint64_t limiteCorpsMax() const;

    // Routes one request: 400 for an unreadable target, the router's own redirects, or the handler.
    void traiter(Requete& requete, Reponse& reponse) const;

private:
    struct Route {
        std::string motif;
        Gestionnaire gestionnaire;
        std::uint64_t limiteCorps;
    };
    const Route* route(std::string_view chemin) const;
    bool sousArbreSansBarre(std::string_view chemin) const;
    std::vector<Route> routes_;
};

}  // namespace zelvane
