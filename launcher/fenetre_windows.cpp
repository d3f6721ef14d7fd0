/*
 * Places the profile under LOCALAPPDATA through the textual path joining, and takes the browsers
 * from their installation paths.
 */
#include "fenetre.hpp"

namespace zelvane {

std::string dossierProfil(const LireVariable& lireVariable) {
    return joindreCheminWindows(lireVariable("LOCALAPPDATA"), "ZelvaneCAA\\profil");
}

std::vector<std::string> candidatsNavigateur(const LireVariable& lireVariable) {
    return candidatsWindows(lireVariable);
}

}  // namespace zelvane
