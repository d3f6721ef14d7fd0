/*
 * Opens and writes files straight through the POSIX calls, where a path is already in its native
 * narrow form.
 */
#include "fichiers.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace zelvane {

Fichier ouvrirFichier(const std::filesystem::path& chemin, const char* mode) {
    return Fichier(std::fopen(chemin.c_str(), mode));
}

int ouvrirEnAjout(const std::filesystem::path& fichier) {
    return ::open(fichier.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

void ecrireTout(int descripteur, std::string_view texte) {
    while (!texte.empty()) {
        // write may take only part of the text: the loop offers the rest again, and stops on 0 as
        // on an error so that it cannot spin.
        const auto n = ::write(descripteur, texte.data(), texte.size());
        if (n <= 0) return;
        texte.remove_prefix(static_cast<std::size_t>(n));
    }
}

void fermerDescripteur(int descripteur) { ::close(descripteur); }

}  // namespace zelvane
