/*
 * Converts paths to and from UTF-8 and words write failures, both forms putting the file's name
 * first.
 */
#include "fichiers.hpp"

#include <cerrno>

#include "systeme.hpp"

namespace zelvane {

std::filesystem::path cheminUtf8(std::string_view texte) {
    // The char8_t type is what tells path that the bytes are UTF-8; plain char would mean the ANSI
    // code page on Windows.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(texte.data()), texte.size()));
}

std::string texteUtf8(const std::filesystem::path& chemin) {
    const std::u8string texte = chemin.u8string();
    return std::string(reinterpret_cast<const char*>(texte.data()), texte.size());
}

std::string echecEcriture(const std::filesystem::path& fichier) {
    // An errno of 0 would read as a success, so EIO takes its place.
    return texteUtf8(fichier) + " : " + std::generic_category().message(errno != 0 ? errno : EIO);
}

std::string echecEcriture(const std::filesystem::path& fichier, const std::error_code& erreur) {
    return texteUtf8(fichier) + " : " +
           (erreur.category() == std::system_category() ? texteErreurSysteme(erreur.value()) : erreur.message());
}

}  // namespace zelvane
