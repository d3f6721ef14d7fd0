/*
 * Turns a raw request target into a routing decision, then applies it to the request. `aiguiller`
 * cuts off the query, decodes the path, compares it with its cleaned form and looks it up in the
 * table; `traiter` later turns that result into a handler call, a redirect or an error. The result
 * points into `routes_`, so every `ajouter` must come before the first `aiguiller` whose result is
 * still to be used: a growing vector moves its routes.
 */
#include "routeur.hpp"

#include <algorithm>
#include <vector>

namespace zelvane {

std::optional<std::string_view> cheminBrut(std::string_view cible) {
    const auto question = cible.find('?');
    std::string_view chemin = cible.substr(0, question);
    if (chemin.starts_with('/')) return chemin;
    for (std::string_view schema : {"http://", "https://"}) {
        if (!chemin.starts_with(schema)) continue;
        const auto barre = chemin.find('/', schema.size());
        return barre == std::string_view::npos ? std::string_view("/") : chemin.substr(barre);
    }
    return std::nullopt;
}

namespace {

std::string_view partieRequete(std::string_view cible) {
    const auto question = cible.find('?');
    return question == std::string_view::npos ? std::string_view() : cible.substr(question + 1);
}

}  // namespace

// Keeps a stack of segments that `..` pops, so `/a//b/../c/` gives `/a/c/`; a `..` with nothing
// left to pop is dropped.
std::string nettoyerChemin(std::string_view chemin) {
    std::vector<std::string_view> segments;
    std::size_t debut = 0;
    while (debut <= chemin.size()) {
        auto fin = chemin.find('/', debut);
        if (fin == std::string_view::npos) fin = chemin.size();
        const std::string_view segment = chemin.substr(debut, fin - debut);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        debut = fin + 1;
    }
    std::string propre;
    for (std::string_view segment : segments) {
        propre.push_back('/');
        propre.append(segment);
    }
    // An empty stack still gives `/`, for an empty path as for `/a/..`.
    if (propre.empty() || chemin.ends_with('/')) propre.push_back('/');
    return propre;
}

void Routeur::ajouter(std::string motif, Gestionnaire gestionnaire, std::uint64_t limiteCorps,
                      std::optional<CorpsEnFichier> fichier) {
    routes_.push_back({std::move(motif), std::move(gestionnaire), limiteCorps, std::move(fichier)});
}

// True for `/arasaac-api` when the table holds `/arasaac-api/`: 12 characters plus the slash make
// 13.
bool Routeur::sousArbreSansBarre(std::string_view chemin) const {
    return std::ranges::any_of(routes_, [&](const Route& route) {
        return route.motif.ends_with('/') && route.motif.size() == chemin.size() + 1 && route.motif.starts_with(chemin);
    });
}

// The route of a clean path; null when the router redirects or nothing matches.
const Routeur::Route* Routeur::route(std::string_view chemin) const {
    for (const Route& route : routes_)
        if (route.motif == chemin) return &route;
    // Must come before the prefix search, where `/` would take the path and the redirect to the
    // folder would never happen.
    if (sousArbreSansBarre(chemin)) return nullptr;
    const Route* meilleure = nullptr;
    // The longest prefix wins: `/arasaac-img/12` matches both `/` and `/arasaac-img/`, and 13
    // characters beat 1. Between equal patterns the first added stays.
    for (const Route& route : routes_)
        if (route.motif.ends_with('/') && chemin.starts_with(route.motif) &&
            (meilleure == nullptr || route.motif.size() > meilleure->motif.size()))
            meilleure = &route;
    return meilleure;
}

Routeur::Aiguillage Routeur::aiguiller(std::string_view cible) const {
    Aiguillage aiguillage;
    if (const auto brut = cheminBrut(cible)) aiguillage.chemin = decoderChemin(*brut);
    if (!aiguillage.chemin) return aiguillage;
    const std::string& chemin = *aiguillage.chemin;
    // An unclean path is redirected before any lookup, so no handler is chosen for it and the body
    // limit stays at the default.
    if (std::string propre = nettoyerChemin(chemin); propre != chemin) {
        aiguillage.redirection = std::move(propre);
    } else if (const Route* trouvee = route(chemin)) {
        aiguillage.gestionnaire = &trouvee->gestionnaire;
        aiguillage.limiteCorps = trouvee->limiteCorps;
        if (trouvee->fichier) aiguillage.corpsEnFichier = &*trouvee->fichier;
    } else if (sousArbreSansBarre(chemin)) {
        aiguillage.redirection = chemin + "/";
    }
    return aiguillage;
}

// Starting from the default keeps the result right for an empty table, and for redirects and 404s,
// which use that limit.
std::uint64_t Routeur::limiteCorpsMax() const {
    std::uint64_t plus = limiteCorpsParDefaut;
    for (const Route& route : routes_) plus = std::max(plus, route.limiteCorps);
    return plus;
}

void Routeur::traiter(const Aiguillage& aiguillage, Requete& requete, Reponse& reponse) const {
    if (!aiguillage.chemin) {
        erreurTexte(reponse, http::status::bad_request, "chemin invalide");
        return;
    }
    requete.chemin = *aiguillage.chemin;
    requete.chaineRequete = std::string(partieRequete(requete.message.target()));

    if (aiguillage.gestionnaire != nullptr) {
        (*aiguillage.gestionnaire)(requete, reponse);
    } else if (!aiguillage.redirection.empty()) {
        // The path was decoded and is encoded again; the query was never decoded and goes back as
        // it came.
        std::string cibleRedirection = encoderChemin(aiguillage.redirection);
        if (!requete.chaineRequete.empty()) cibleRedirection += "?" + requete.chaineRequete;
        rediriger(requete, reponse, http::status::moved_permanently, cibleRedirection);
    } else {
        pageIntrouvable(requete, reponse);
    }
}

}  // namespace zelvane
