#pragma once
// The app window: the editor in an app-mode browser window with a profile of its own,
// or the default browser when no suitable browser can be started.
// The profile folder and the browsers to try differ by system: fenetre_linux.cpp and
// fenetre_windows.cpp.
#include "processus.hpp"
#include "systeme.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane {

// Reads an environment variable; empty when unset.
using LireVariable = std::function<std::string(const char* nom)>;

// What the window opener takes from the system.
struct OutilsFenetre {
    LireVariable lireVariable = variableEnvironnement;
    std::function<Demarrage(const std::string& programme, const std::vector<std::string>& arguments)> lancer =
        lancerProgramme;
    std::function<void(const std::string& url)> parDefaut = ouvrirParDefaut;
};

// Starts the app window onto the URL and returns at once: the browser's process id, or
// nothing when the default browser was used instead.
std::optional<long long> ouvrirFenetre(const std::string& url, const OutilsFenetre& outils = {});

// The browser's own profile folder, ZelvaneCAA/profil under LOCALAPPDATA (relative when unset).
std::string dossierProfil(const LireVariable& lireVariable);

// The five browser arguments, in order.
std::vector<std::string> argumentsFenetre(const std::string& url, const std::string& profil);

// The browsers to try, in order: on Windows the installation paths of Edge then Chrome,
// on Linux the browsers found on PATH.
std::vector<std::string> candidatsNavigateur(const LireVariable& lireVariable);
std::vector<std::string> candidatsWindows(const LireVariable& lireVariable);
std::vector<std::string> candidatsLinux(const LireVariable& lireVariable);

// Joins two Windows paths with one separator and cleans the result: "/" read as "\",
// doubled separators, "." and ".." segments removed, the drive or share kept. An empty base
// leaves the relative path relative.
std::string joindreCheminWindows(std::string_view base, std::string_view relatif);

}  // namespace zelvane
