/*
 * Opens the editor in a browser window, trying known browsers in order and falling back on the
 * default one. ouvrirFenetre prepares the profile folder, builds one set of arguments for all
 * candidates, then walks their list until a launch succeeds. The environment and the launches are
 * reached through OutilsFenetre, so a caller can replace them. Windows paths are joined and
 * cleaned as plain text, so these rules do not depend on the system the code runs on.
 */
#include "fenetre.hpp"

#include "fichiers.hpp"
#include "journal.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zelvane {

namespace {

bool estLettre(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string nettoyerCheminWindows(std::string chemin) {
    std::replace(chemin.begin(), chemin.end(), '/', '\\');
    std::size_t debut = 0;
    if (chemin.size() >= 2 && chemin[1] == ':' && estLettre(chemin[0])) {
        debut = 2;
    } else if (chemin.starts_with("\\\\")) {
        // \\server\share is one volume: its two names are never cleaned away.
        const std::size_t serveur = chemin.find('\\', 2);
        const std::size_t partage = serveur == std::string::npos ? std::string::npos : chemin.find('\\', serveur + 1);
        debut = partage == std::string::npos ? chemin.size() : partage;
    }
    const std::string_view reste = std::string_view(chemin).substr(debut);
    // "C:\a" starts at the drive's root but "C:a" in the drive's current folder: the cleaned path
    // must keep that difference.
    const bool depuisRacine = reste.starts_with('\\');

    // These are views into chemin, which must stay unchanged until propre is built.
    std::vector<std::string_view> segments;
    std::size_t position = 0;
    while (position <= reste.size()) {
        const std::size_t fin = std::min(reste.find('\\', position), reste.size());
        const std::string_view segment = reste.substr(position, fin - position);
        position = fin + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // "a\..\b" becomes "b". A ".." with nothing before it to cancel is kept in a relative
            // path, as in "..\..\a", but dropped after a root, which has no parent.
            if (!segments.empty() && segments.back() != "..")
                segments.pop_back();
            else if (!depuisRacine)
                segments.push_back(segment);
            continue;
        }
        segments.push_back(segment);
    }

    std::string propre = chemin.substr(0, debut);
    if (depuisRacine) propre.push_back('\\');
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) propre.push_back('\\');
        propre.append(segments[i]);
    }
    // "a\.." or an empty path leaves no segment, and becomes ".", the current folder.
    if (propre.size() == debut) propre.push_back('.');
    return propre;
}

}  // namespace

std::string joindreCheminWindows(std::string_view base, std::string_view relatif) {
    // Joined like the others, an empty base would put a separator in front and turn the relative
    // path into a rooted one.
    if (base.empty()) return nettoyerCheminWindows(std::string(relatif));
    return nettoyerCheminWindows(std::string(base) + "\\" + std::string(relatif));
}

std::vector<std::string> argumentsFenetre(const std::string& url, const std::string& profil) {
    // The profile folder of its own keeps this browser apart from one the user already has open:
    // with a shared folder, the new process would pass the URL to the running one and exit, and
    // its process id would be of no use.
    return {"--app=" + url, "--user-data-dir=" + profil, "--no-first-run", "--no-default-browser-check",
            "--window-size=1400,900"};
}

std::vector<std::string> candidatsWindows(const LireVariable& lireVariable) {
    static constexpr std::string_view edge = "Microsoft\\Edge\\Application\\msedge.exe";
    static constexpr std::string_view chrome = "Google\\Chrome\\Application\\chrome.exe";
    // Edge before Chrome; Edge's 32-bit folder first, Chrome's 64-bit one first.
    const struct {
        const char* variable;
        std::string_view relatif;
    } candidats[] = {
        {"ProgramFiles(x86)", edge}, {"ProgramFiles", edge},        {"LOCALAPPDATA", edge},
        {"ProgramFiles", chrome},    {"ProgramFiles(x86)", chrome}, {"LOCALAPPDATA", chrome},
    };
    std::vector<std::string> chemins;
    for (const auto& candidat : candidats)
        chemins.push_back(joindreCheminWindows(lireVariable(candidat.variable), candidat.relatif));
    return chemins;
}

std::vector<std::string> candidatsLinux(const LireVariable& lireVariable) {
    const std::string path = lireVariable("PATH");
    std::vector<std::string> chemins;
    // The order is that of the names, not of the folders in PATH. Browsers not found are left out,
    // so the list may be empty.
    for (const char* nom : {"microsoft-edge", "google-chrome", "chromium"})
        if (const auto chemin = chercherDansPath(nom, path)) chemins.push_back(*chemin);
    return chemins;
}

std::optional<long long> ouvrirFenetre(const std::string& url, const OutilsFenetre& outils) {
    const std::string profil = dossierProfil(outils.lireVariable);
    std::error_code ignoree;
    // A failure here does not stop the launch: the browsers are tried all the same.
    std::filesystem::create_directories(cheminUtf8(profil), ignoree);

    const std::vector<std::string> arguments = argumentsFenetre(url, profil);
    for (const std::string& candidat : candidatsNavigateur(outils.lireVariable)) {
        std::error_code erreur;
        // With an error code, status does not throw: a path that cannot be examined counts as
        // missing and the next one is tried.
        if (!std::filesystem::exists(std::filesystem::status(cheminUtf8(candidat), erreur))) continue;
        const Demarrage demarrage = outils.lancer(candidat, arguments);
        if (demarrage.reussi) {
            journaliser("fenêtre ouverte avec " + candidat);
            return demarrage.processus;
        }
        journaliser("échec lancement " + candidat + " " + demarrage.erreur);
    }
    journaliser("Edge/Chrome introuvable, navigateur par défaut");
    outils.parDefaut(url);
    return std::nullopt;
}

}  // namespace zelvane
