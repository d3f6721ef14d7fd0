#pragma once
// The site tree carried inside the executable. Paths are relative to the site root, without a
// leading slash ("editor/index.html"); the root folder itself is "".
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane {

struct FichierWeb {
    std::string_view chemin;
    std::string_view contenu;
};

// Generated at build time from web/.
std::span<const FichierWeb> contenuFichiersWeb();

class ArbreWeb {
public:
    explicit ArbreWeb(std::span<const FichierWeb> fichiers) : fichiers_(fichiers) {}

    // Exact-case lookup of a file.
    std::optional<std::string_view> fichier(std::string_view chemin) const;
    // True when at least one file lies below this folder ("" is the root).
    bool dossier(std::string_view chemin) const;
    // The names directly inside a folder, sub-folders with a trailing slash, sorted.
    std::vector<std::string> entrees(std::string_view dossier) const;

private:
    std::span<const FichierWeb> fichiers_;
};

const ArbreWeb& fichiersWeb();

}  // namespace zelvane
