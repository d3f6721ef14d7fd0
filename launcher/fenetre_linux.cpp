/*
 * Places the profile with std::filesystem paths and takes the browsers from PATH; an empty
 * LOCALAPPDATA gives the relative "ZelvaneCAA/profil".
 */
#include "fenetre.hpp"

#include "fichiers.hpp"

namespace zelvane {

std::string dossierProfil(const LireVariable& lireVariable) {
    const std::string base = lireVariable("LOCALAPPDATA");
    return texteUtf8((cheminUtf8(base) / "ZelvaneCAA" / "profil").lexically_normal());
}

std::vector<std::string> candidatsNavigateur(const LireVariable& lireVariable) { return candidatsLinux(lireVariable); }

}  // namespace zelvane
