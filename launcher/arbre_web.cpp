/*
 * Answers lookups by scanning a flat list of file paths. Folders exist only as prefixes of those
 * paths, so an empty folder is unknown.
 */
#include "arbre_web.hpp"

#include <algorithm>

namespace zelvane {

namespace {

// "editor/" for "editor", "" for the root.
std::string prefixeDossier(std::string_view dossier) {
    std::string prefixe(dossier);
    // Without the slash, "edit" would match "editor/index.html". The root keeps an empty prefix,
    // which every path starts with.
    if (!prefixe.empty()) prefixe.push_back('/');
    return prefixe;
}

}  // namespace

std::optional<std::string_view> ArbreWeb::fichier(std::string_view chemin) const {
    for (const FichierWeb& f : fichiers_)
        if (f.chemin == chemin) return f.contenu;
    return std::nullopt;
}

bool ArbreWeb::dossier(std::string_view chemin) const {
    const std::string prefixe = prefixeDossier(chemin);
    return std::ranges::any_of(fichiers_, [&](const FichierWeb& f) { return f.chemin.starts_with(prefixe); });
}

std::vector<std::string> ArbreWeb::entrees(std::string_view dossier) const {
    const std::string prefixe = prefixeDossier(dossier);
    std::vector<std::string> noms;
    for (const FichierWeb& f : fichiers_) {
        if (!f.chemin.starts_with(prefixe)) continue;
        std::string_view reste = f.chemin.substr(prefixe.size());
        const auto barre = reste.find('/');
        // Keeps the slash of a sub-folder: in "editor", "editor/js/a.js" gives "js/". Several
        // files below it give the same name, hence the duplicate check.
        std::string nom(barre == std::string_view::npos ? reste : reste.substr(0, barre + 1));
        if (std::ranges::find(noms, nom) == noms.end()) noms.push_back(std::move(nom));
    }
    std::ranges::sort(noms);
    return noms;
}

const ArbreWeb& fichiersWeb() {
    // Built on the first call; the language makes this initialisation safe between threads.
    static const ArbreWeb arbre(contenuFichiersWeb());
    return arbre;
}

}  // namespace zelvane
