#pragma once
// Starting other programs (the browser, the default link handler, PowerShell), waiting for them
// or not, and finding them on the search path. Every text here is UTF-8; conversion to the
// system's form happens at the boundary.
// Common parts in processus.cpp; the rest in processus_linux.cpp and processus_windows.cpp.
#include <functional>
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

// The first entry named `nom` (of any kind) in the absolute folders of a search path value.
// Relative folders are skipped: the launcher's working directory is no place to pick programs from.
std::optional<std::string> chercherDansPath(std::string_view nom, std::string_view valeurPath);

// The folders of a search path value, in order, as the system reads it: separated by ';' on
// Windows, where quotes around a folder are dropped, by ':' elsewhere.
std::vector<std::string_view> dossiersPath(std::string_view valeurPath);

}  // namespace zelvane
