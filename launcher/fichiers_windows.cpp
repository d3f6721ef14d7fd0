#include "fichiers.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "systeme_windows.hpp"

namespace zelvane {

// _wfopen: the narrow fopen reads the path in the ANSI code page, which loses most names.
Fichier ouvrirFichier(const std::filesystem::path& chemin, const char* mode) {
    return Fichier(_wfopen(chemin.c_str(), enLarge(mode).c_str()));
}

int ouvrirEnAjout(const std::filesystem::path& fichier) {
    return ::_wopen(fichier.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

void ecrireTout(int descripteur, std::string_view texte) {
    while (!texte.empty()) {
        const int n = ::_write(descripteur, texte.data(), static_cast<unsigned>(texte.size()));
        if (n <= 0) return;
        texte.remove_prefix(static_cast<std::size_t>(n));
    }
}

void fermerDescripteur(int descripteur) { ::_close(descripteur); }

}  // namespace zelvane
