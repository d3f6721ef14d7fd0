#pragma once
// The router: exact patterns ("/ping") and subtree patterns ending in "/" ("/arasaac-api/"),
// the most specific one wins; "/" takes whatever no other pattern takes.
#include <string>
#include <string_view>
#include <vector>

#include "http.hpp"

namespace zelvane {

// Lexical cleaning: no doubled slashes, no "." or ".." segments, a leading slash, the trailing
// slash kept.
std::string nettoyerChemin(std::string_view chemin);

class Routeur {
public:
    void ajouter(std::string motif, Gestionnaire gestionnaire);

    struct Choix {
        const Gestionnaire* gestionnaire = nullptr;  // null when the router redirects
        std::string redirection;                     // decoded path to redirect to
    };
    // The handler for a decoded path, or the path to redirect to.
    Choix choisir(std::string_view chemin) const;

    // Routes one request: 400 for an unreadable target, the router's own redirects, or the handler.
    void traiter(Requete& requete, Reponse& reponse) const;

private:
    struct Route {
        std::string motif;
        Gestionnaire gestionnaire;
    };
    std::vector<Route> routes_;
};

}  // namespace zelvane
