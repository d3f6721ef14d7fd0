// The donation link: read from its declaration in the editor's script (the placeholder and malformed forms give
// none), written into the embedded script at build time; and the origins the donation route accepts.
#include <gtest/gtest.h>

#include <filesystem>

#include "acces.hpp"
#include "don.hpp"
#include "outils.hpp"

namespace zelvane {

// Must stay outside the unnamed namespace below: inside it the declaration would have internal
// linkage, and the calls would not link to the function's definition.
std::span<const FichierWeb> contenuFichiersWebEssai();

namespace {

// The declaration is matched to the letter: const, one space on each side of the equals sign,
// single quotes. The link needs https, something after the scheme and no space or tab, and the
// placeholder anywhere in it voids it. Indentation is allowed, and the first of two declarations
// wins.
TEST(LienDonDans, DeclarationsLuesOuRefusees) {
    const std::pair<std::string, std::string> cas[] = {
        {"const LIEN_DON = 'https://exemple.org/don';", "https://exemple.org/don"},
        {"(function () {\n  'use strict';\n  const LIEN_DON = 'https://a.b/c?d=e&f=g#h';\n})();",
         "https://a.b/c?d=e&f=g#h"},
        {"const LIEN_DON = 'https://x';\nconst LIEN_DON = 'https://y';", "https://x"},
        {"const LIEN_DON = 'https://A-METTRE-ICI';", ""},
        {"const LIEN_DON = 'https://exemple.org/A-METTRE-ICI/don';", ""},
        {"const LIEN_DON = \"https://exemple.org/don\";", ""},
        {"const LIEN_DON = 'http://exemple.org/don';", ""},
        {"const LIEN_DON = 'https://';", ""},
        {"const LIEN_DON = 'https://exemple.org/a don';", ""},
        {"const LIEN_DON = 'https://exemple.org/a\tdon';", ""},
        {"const LIEN_DON='https://exemple.org/don';", ""},
        {"let LIEN_DON = 'https://exemple.org/don';", ""},
        {"", ""},
    };
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(lienDonDans(texte), attendu) << texte;
}

std::string lireSource(const std::string& relatif) {
    return essai::lireFichier(std::filesystem::path(DOSSIER_WEB_SOURCE) / relatif);
}

TEST(LienDon, ArbreSansAdresseConfigureeDitNonConfigure) {
    const std::string source = lireSource("editor/editor.js");
    // Makes sure the source still holds the placeholder, so that the empty link below comes from
    // it and not from an absent declaration or an unread file.
    ASSERT_NE(source.find("const LIEN_DON = 'https://A-METTRE-ICI';"), std::string::npos);
    const FichierWeb fichiers[] = {{"editor/editor.js", source}};
    EXPECT_EQ(lienDon(ArbreWeb(fichiers)), "");
    // A tree without the script gives the same empty link.
    EXPECT_EQ(lienDon(ArbreWeb({})), "");
}

TEST(LienDon, LaConstructionEcritLAdresseDansLeScriptEmbarque) {
    const ArbreWeb arbre(contenuFichiersWebEssai());
    EXPECT_EQ(lienDon(arbre), LIEN_DON_ESSAI);

    // Only the declaration changes; the rest of the script is carried as it is.
    std::string attendu = lireSource("editor/editor.js");
    const std::string marqueur = "const LIEN_DON = 'https://A-METTRE-ICI';";
    // Builds the expected script from the source on disk. If the marker were absent, find would
    // return npos and replace would throw std::out_of_range.
    attendu.replace(attendu.find(marqueur), marqueur.size(), std::string("const LIEN_DON = '") + LIEN_DON_ESSAI + "';");
    EXPECT_EQ(arbre.fichier("editor/editor.js"), attendu);
    // A second script, compared whole, shows that the build leaves the others alone.
    EXPECT_EQ(arbre.fichier("player/player.js"), lireSource("player/player.js"));
}

// The origin is compared as a whole string: scheme, host and port must all be there, and even a
// trailing slash is refused. "null" is what browsers send for an opaque origin, such as a
// sandboxed frame.
TEST(OrigineAcceptee, SeulesLesPagesDuLanceur) {
    const std::pair<std::string, bool> cas[] = {
        {"http://127.0.0.1:47811", true},
        {"http://localhost:47811", true},
        {"https://127.0.0.1:47811", false},
        {"http://127.0.0.1", false},
        {"http://127.0.0.1:47811/", false},
        {"http://localhost:47811.exemple.org", false},
        {"null", false},
        {"", false},
    };
    for (const auto& [origine, attendu] : cas) EXPECT_EQ(origineAcceptee(origine), attendu) << origine;
}

}  // namespace
}  // namespace zelvane
