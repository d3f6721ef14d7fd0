#include "processus.hpp"

#include <filesystem>
#include <system_error>

#include "fichiers.hpp"

namespace zelvane {

namespace {

bool contientSeparateur(std::string_view texte, std::string_view separateurs) {
    return texte.find_first_of(separateurs) != std::string_view::npos;
}

}  // namespace

std::string citerArgumentWindows(std::string_view argument) {
    if (!argument.empty() && !contientSeparateur(argument, " \t\n\v\"")) return std::string(argument);
    std::string cite = "\"";
    std::size_t barres = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++barres;
            continue;
        }
        // Backslashes mean something only before a quote: there they are doubled, and one
        // more escapes the quote itself.
        cite.append(c == '"' ? 2 * barres + 1 : barres, '\\');
        barres = 0;
        cite.push_back(c);
    }
    // The closing quote follows: trailing backslashes must not escape it.
    cite.append(2 * barres, '\\');
    cite.push_back('"');
    return cite;
}

std::string ligneCommandeWindows(std::string_view programme, const std::vector<std::string>& arguments) {
    // The program name is read up to the next quote, without escapes; Windows paths hold no quote.
    const bool citer = programme.empty() || contientSeparateur(programme, " \t");
    std::string ligne;
    if (citer) ligne.push_back('"');
    ligne.append(programme);
    if (citer) ligne.push_back('"');
    for (const std::string& argument : arguments) {
        ligne.push_back(' ');
        ligne += citerArgumentWindows(argument);
    }
    return ligne;
}

std::optional<std::string> chercherDansPath(std::string_view nom, std::string_view valeurPath) {
    const std::filesystem::path fichier = cheminUtf8(nom);
    for (const std::string_view dossier : dossiersPath(valeurPath)) {
        const std::filesystem::path base = cheminUtf8(dossier);
        if (!base.is_absolute()) continue;
        const std::filesystem::path candidat = base / fichier;
        std::error_code erreur;
        if (std::filesystem::exists(std::filesystem::status(candidat, erreur))) return texteUtf8(candidat);
    }
    return std::nullopt;
}

}  // namespace zelvane
