#pragma once
// Files as the launcher writes them: paths from and to UTF-8 text, exact on both systems; the
// reason a write failed, as a user may read it; C files closed by scope, a file removed by
// scope, and the journal's append-only file.
// Common parts in fichiers.cpp; opening files in fichiers_linux.cpp and fichiers_windows.cpp.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace zelvane {

// Conversions between UTF-8 text and file system paths, exact on both systems.
std::filesystem::path cheminUtf8(std::string_view texte);
std::string texteUtf8(const std::filesystem::path& chemin);

// Why a file could not be written, from errno just after the failing call: "<file> : <system text>".
std::string echecEcriture(const std::filesystem::path& fichier);
// The same from the error a file system call gave, in the user's language where the system gives one.
std::string echecEcriture(const std::filesystem::path& fichier, const std::error_code& erreur);

// A file opened with a C library mode ("rb", "wb"), closed when it goes out of scope; null when
// it cannot be opened, errno saying why. C files rather than C++ streams: the streams bring their
// locale machinery, a third of the static Windows build.
struct FermerFichier {
    void operator()(std::FILE* fichier) const { std::fclose(fichier); }
};
using Fichier = std::unique_ptr<std::FILE, FermerFichier>;
Fichier ouvrirFichier(const std::filesystem::path& chemin, const char* mode);

// A file removed when this goes out of scope, whichever way the work ends: nothing half-written
// or left over stays behind. Moving the file away first keeps it.
class FichierProvisoire {
public:
    explicit FichierProvisoire(std::filesystem::path fichier) : fichier_(std::move(fichier)) {}
    ~FichierProvisoire() {
        std::error_code ignoree;
        std::filesystem::remove(fichier_, ignoree);
    }
    FichierProvisoire(const FichierProvisoire&) = delete;
    FichierProvisoire& operator=(const FichierProvisoire&) = delete;

private:
    std::filesystem::path fichier_;
};

// A file only ever added to by whole lines (the journal), through a system descriptor: each
// write reaches the file at once. Opened write-only, created or emptied, and not inherited by
// the programs the launcher starts; the descriptor, or -1 when it cannot be opened. Opened for
// appending although emptied: when another process empties the file meanwhile, the later lines
// follow its own instead of leaving a hole of zero bytes at their old offset.
int ouvrirEnAjout(const std::filesystem::path& fichier);
// Writes the whole text, short of a refusal of the system.
void ecrireTout(int descripteur, std::string_view texte);
void fermerDescripteur(int descripteur);

}  // namespace zelvane
