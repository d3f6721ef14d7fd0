#pragma once
// Starting other programs (the browser, the default link handler) without waiting for them.
// Every text here is UTF-8; conversion to the system's form happens at the boundary.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zelvane {

// One argument quoted so that CommandLineToArgvW and the C runtime of Windows read it back
// unchanged: quotes only where needed, backslashes doubled only before a quote.
std::string citerArgumentWindows(std::string_view argument);

// The whole command line of a Windows process: the program, then each argument, quoted.
std::string ligneCommandeWindows(std::string_view programme, const std::vector<std::string>& arguments);

// Outcome of a start: the new process's id, or the system's text of why it failed.
struct Demarrage {
    bool reussi = false;
    long long processus = 0;
    std::string erreur;
};

// Starts the program with these arguments and returns at once. The child inherits the
// environment and the working directory; its standard streams are not connected to ours,
// nor is any other handle of ours.
Demarrage lancerProgramme(const std::string& programme, const std::vector<std::string>& arguments);

// Outcome of a program run to its end with its standard output captured.
struct Execution {
    std::string sortie;  // standard output, whole, or as far as it went when the run was ended
    std::string erreur;  // empty when the run reported no error, else "exit status N" or why it did not start
    bool lance = false;  // whether the program started at all
};

// Runs the program without any window (on Windows through cacherFenetre), its standard input
// empty, its standard error discarded, its standard output captured, and waits for it. As soon
// as `arreter` turns true (polled several times a second) the program and every process it
// started are terminated; the run then ends with status 1, as a terminated Windows process does.
Execution executerSansFenetre(const std::string& programme, const std::vector<std::string>& arguments,
                              const std::function<bool()>& arreter);

// Opens the URL the way the system opens web links. Not waited for; a failure is ignored.
void ouvrirParDefaut(const std::string& url);

// Tells the user of a failure that ends the launcher: a message box on Windows (the program has
// no console), standard error elsewhere.
void avertirUtilisateur(const std::string& texte);

// Lets the process hold as many descriptors as the system allows it (Linux starts programs
// with a low soft limit, which a few hundred idle connections would exhaust).
void releverLimiteDescripteurs();

// Calls `arret` once, on a thread of its own, when the system asks the launcher to stop: Ctrl+C,
// SIGTERM or SIGHUP on Linux; Ctrl+C, the console closing, the user logging off or the system
// shutting down on Windows. Call it before any other thread starts: on Linux these signals are
// blocked in every thread (children get a clean mask) and waited for by that one.
void surDemandeArret(std::function<void()> arret);

// The value of an environment variable, empty when it is unset.
std::string variableEnvironnement(const char* nom);

// The first entry named `nom` (of any kind) in the absolute folders of a search path value.
// Relative folders are skipped: the launcher's working directory is no place to pick programs from.
std::optional<std::string> chercherDansPath(std::string_view nom, std::string_view valeurPath);

// The system's own text for an error number (errno on Linux, GetLastError and socket codes on
// Windows, there in the user's language), as UTF-8.
std::string texteErreurSysteme(int code);

// Lets the usage and option errors reach the console the program was started from: a Windows
// GUI program has none of its own. Output already redirected to a file or pipe is kept.
// Nothing to do on Linux.
void rattacherConsole();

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

#ifdef _WIN32
// UTF-8 to and from the system's wide text.
std::wstring enLarge(std::string_view utf8);
std::string enUtf8(std::wstring_view large);
#endif

}  // namespace zelvane
