#pragma once
// The router: exact patterns ("/ping") and subtree patterns ending in "/" ("/arasaac-api/"),
// the most specific one wins; "/" takes whatever no other pattern takes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// A route whose body the server writes to a new file rather than holding it in memory (a board
// of up to 200 MiB). The handler gets the file in `Requete::fichierCorps`; the server removes it
// once the handler returns, unless the handler has moved it away.
struct CorpsEnFichier {
    // The folder that receives the file, created if missing.
    std::function<std::filesystem::path()> dossier;
    // The route's guard, run once on the head of each of its requests, with a body or without,
    // before any byte of the body is read: false, with the reply filled, refuses the request; no
    // file is written and the handler does not run.
    std::function<bool(const Requete&, Reponse&)> admettre;
};

class Routeur {
public:
    // `limiteCorps`: the largest body the server reads for this route; beyond it, 413.
    // `fichier`: the body goes to a file, see above.
    void ajouter(std::string motif, Gestionnaire gestionnaire, std::uint64_t limiteCorps = limiteCorpsParDefaut,
                 std::optional<CorpsEnFichier> fichier = std::nullopt);

    // What the router makes of a raw request target, worked out once from the request head: how
    // the server reads the body, then what `traiter` does with the request.
    struct Aiguillage {
        std::optional<std::string> chemin;           // decoded path, without the query; none: unreadable
        const Gestionnaire* gestionnaire = nullptr;  // null when the router itself answers
        std::string redirection;                     // decoded path to redirect to; neither: 404
        // The route's body limit, or the default when the router itself answers.
        std::uint64_t limiteCorps = limiteCorpsParDefaut;
        // Set when the route takes its body to a file, see above.
        const CorpsEnFichier* corpsEnFichier = nullptr;
    };
    Aiguillage aiguiller(std::string_view cible) const;
    // The largest limit of the table, which no request may pass whatever its target.
    std::uint64_t limiteCorpsMax() const;

    // Routes one request by the aiguillage of its own target: 400 for an unreadable target, the
    // router's own redirects, or the handler.
    void traiter(const Aiguillage& aiguillage, Requete& requete, Reponse& reponse) const;

private:
    struct Route {
        std::string motif;
        Gestionnaire gestionnaire;
        std::uint64_t limiteCorps;
        std::optional<CorpsEnFichier> fichier;
    };
    const Route* route(std::string_view chemin) const;
    bool sousArbreSansBarre(std::string_view chemin) const;
    std::vector<Route> routes_;
};

}  // namespace zelvane
