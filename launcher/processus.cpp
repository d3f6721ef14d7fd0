#include "processus.hpp"

#include <cerrno>
#include <system_error>

namespace zelvane {

namespace {

#ifdef _WIN32
constexpr char separateurPath = ';';
#else
constexpr char separateurPath = ':';
#endif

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
    while (true) {
        const std::size_t fin = valeurPath.find(separateurPath);
        std::string_view dossier = valeurPath.substr(0, fin);
#ifdef _WIN32
        if (dossier.size() >= 2 && dossier.front() == '"' && dossier.back() == '"')
            dossier = dossier.substr(1, dossier.size() - 2);
#endif
        const std::filesystem::path base = cheminUtf8(dossier);
        if (base.is_absolute()) {
            const std::filesystem::path candidat = base / fichier;
            std::error_code erreur;
            if (std::filesystem::exists(std::filesystem::status(candidat, erreur))) return texteUtf8(candidat);
        }
        if (fin == std::string_view::npos) return std::nullopt;
        valeurPath.remove_prefix(fin + 1);
    }
}

std::filesystem::path cheminUtf8(std::string_view texte) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(texte.data()), texte.size()));
}

std::string texteUtf8(const std::filesystem::path& chemin) {
    const std::u8string texte = chemin.u8string();
    return std::string(reinterpret_cast<const char*>(texte.data()), texte.size());
}

std::string echecEcriture(const std::filesystem::path& fichier) {
    return texteUtf8(fichier) + " : " + std::generic_category().message(errno != 0 ? errno : EIO);
}

std::string echecEcriture(const std::filesystem::path& fichier, const std::error_code& erreur) {
    return texteUtf8(fichier) + " : " +
           (erreur.category() == std::system_category() ? texteErreurSysteme(erreur.value()) : erreur.message());
}

}  // namespace zelvane
