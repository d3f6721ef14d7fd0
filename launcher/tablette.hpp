#pragma once
// "/envoyer-tablette": the board goes to the tablets plugged in by USB. The launcher writes it to
// a file, runs the transfer script on it with Windows PowerShell, hidden, one send at a time,
// and answers with what the script found and did on each device.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http.hpp"
#include "routeur.hpp"
#include "systeme.hpp"

namespace zelvane {

// The transfer script (launcher/envoi-tablette.ps1, plain ASCII), carried in the executable.
std::string_view scriptEnvoi();

// One device as the script reports it; members in the order of the reply.
struct appareil {
    std::string nom;
    bool stockage = false;
    bool appli = false;
    std::string envoye;
    bool autorisee = false;
    bool operator==(const appareil&) const = default;
};

// At most this much of a board is read.
inline constexpr std::uint64_t tailleMaxTableau = 200ull * 1024 * 1024;

// What a send takes from the system, replaceable in tests.
struct OutilsEnvoi {
    // The run ends when this has passed since the board file was written.
    std::chrono::milliseconds delai = std::chrono::seconds(180);
    // The user's temporary folder, which holds the work folder "ZelvaneCAA".
    std::function<std::filesystem::path()> dossierTemporaire = [] {
        std::error_code ignoree;
        return std::filesystem::temp_directory_path(ignoree);
    };
    // The search path in which "powershell.exe" is looked up.
    std::function<std::string()> path = [] { return variableEnvironnement("PATH"); };
};

// The device list from the script's whole output: the text from the last {"appareils" on, read
// as one object (or null) whose member "appareils" (any letter case) holds a list, a single
// device with a name, or anything else for none. Nothing when no such object can be read.
// Member names of a device are matched in any letter case too; a member of the wrong type
// reads as empty text or false.
std::optional<std::vector<appareil>> lireRapport(std::string_view sortie);

// Reply bodies: one JSON object and a line feed; < > & U+2028 U+2029 written as \u escapes.
std::string corpsAppareils(const std::vector<appareil>& appareils);
std::string corpsErreur(std::string_view message);

// The route "/envoyer-tablette" added to `routeur`, with one `outils` for its body and its
// handler: the head must pass postDuLanceur (POST from the launcher's own pages), the route's
// only guard, before the body, up to tailleMaxTableau, is written to a file of the work folder
// (ZelvaneCAA in the temporary folder, which also holds the script and the board file); the
// body file becomes the board file by a rename in that same folder.
void ajouterEnvoiTablette(Routeur& routeur, OutilsEnvoi outils = {});

// The handler, behind the route's guard; see the reply bodies above. The board comes in the
// request's body file (`Requete::fichierCorps`): a request without one has an empty board. The
// file is moved to become the board file and removed at the end.
void envoyerTablette(const Requete& requete, Reponse& reponse, const OutilsEnvoi& outils);

}  // namespace zelvane
