#pragma once
// Starting other programs (the browser, the default link handler) without waiting for them.
// Every text here is UTF-8; conversion to the system's form happens at the boundary.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// Opens the URL the way the system opens web links. Not waited for; a failure is ignored.
void ouvrirParDefaut(const std::string& url);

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

}  // namespace zelvane
