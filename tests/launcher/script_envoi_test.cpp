// The transfer script, unmodified, under PowerShell 7 against a simulated Shell: devices and
// storages are folders, copies and new folders land at once, late or never, on a simulated
// clock (tests/launcher/tablette/shell-simule.ps1).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "outils.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using essai::lireFichier;

// A final newline adds no empty line: "a" and "a\n" both give one entry, and an empty text gives
// none. The checks below therefore do not depend on how the last line ends.
std::vector<std::string> lignes(const std::string& texte) {
    std::vector<std::string> resultat;
    std::istringstream flux(texte);
    for (std::string ligne; std::getline(flux, ligne);) resultat.push_back(ligne);
    return resultat;
}

// One run of the script: the tree and settings it starts from, then the report, the calls and the
// files it must leave behind.
struct CasScript {
    std::string nom;
    std::string trace;
    // Parents are created on the way, so listing the deepest entries is enough. A device given
    // without "/" becomes a plain file, which is how "Imprimante" stands for a device that cannot
    // be opened.
    std::vector<std::string> arbre;    // below This PC; a trailing "/" makes a folder
    // JSON, keyed by folder path below This PC. A number under "creations" or "copies" is the
    // simulated delay before the item lands, and -1 means it never does. Empty stands for "{}".
    std::string simulation;            // settings of the simulated Shell
    bool source;                       // false: inventory run
    // JSON text, compared after parsing: key order and spacing are free, the order of the devices
    // is not.
    std::string appareils;             // the expected list
    // Compared line by line, in order. The last number of a line is the simulated time of the
    // call, and "fin" gives the time at which the script ended.
    std::vector<std::string> journal;  // Shell calls with their simulated time
    // Paths below This PC, in any order, since they are compared as a set.
    std::vector<std::string> copies;   // where the board is afterwards
};

// These prefixes end with "/" so that they can be joined by plain concatenation. They must stay
// above casScript, whose initialisation reads them.
const std::string tablette = "Galaxy Tab A/";
const std::string interne = tablette + "Stockage interne/";
const std::string dossierAppli = "Android/data/org.zelvane.caa/files/";

// An appareil as the script reports it.
std::string appareil(const std::string& nom, bool stockage, bool appli, bool autorisee, const std::string& envoye) {
    // The inner pairs all start with a string, so nlohmann::json builds an object from them, not
    // an array of arrays.
    return json{{"nom", nom}, {"stockage", stockage}, {"appli", appli}, {"autorisee", autorisee}, {"envoye", envoye}}
        .dump();
}

class ScriptEnvoi : public ::testing::TestWithParam<CasScript> {
protected:
    // Must stay declared before dossier_, whose initialiser reads it. GoogleTest builds a new
    // fixture for each case, so no case sees the files of another.
    essai::DossierTemporaire temporaire_;
    const fs::path dossier_ = temporaire_.chemin();
};

TEST_P(ScriptEnvoi, RapportFichiersEtAppelsDuShell) {
    const CasScript& cas = GetParam();
    const fs::path pc = dossier_ / "pc";
    // Created on its own, so that the root exists whatever the case lists.
    fs::create_directories(pc);
    for (const std::string& entree : cas.arbre) {
        if (entree.ends_with('/')) {
            fs::create_directories(pc / entree);
        } else {
            fs::create_directories((pc / entree).parent_path());
            // The content differs from the board's, so a file that was there before cannot pass
            // for a copy.
            std::ofstream(pc / entree) << "déjà là";
        }
    }
    const std::string contenu = R"({"format":"zelvane-caa","nom":"Repas"})";
    // Kept outside pc, otherwise the search for copies would find the source itself.
    const fs::path tableau = dossier_ / "envoi" / "tableau-1767607200.caa";
    fs::create_directories(tableau.parent_path());
    std::ofstream(tableau, std::ios::binary) << contenu;
    // The simulated Shell is handed a valid JSON object even when the case has no settings.
    std::ofstream(dossier_ / "simulation.json") << (cas.simulation.empty() ? "{}" : cas.simulation);

    // An inventory run passes an empty -Source although the board file exists on disk, so a copy
    // made by mistake would show up in the journal and in the tree.
    essai::Processus pwsh({PWSH_ESSAI, "-NoProfile", "-NonInteractive", "-File", SHELL_SIMULE, "-Script", SCRIPT_ENVOI,
                           "-Racine", pc.string(), "-Source", cas.source ? tableau.string() : "", "-Simulation",
                           (dossier_ / "simulation.json").string(), "-Journal", (dossier_ / "journal.txt").string()},
                          {}, dossier_ / "sortie.txt", dossier_ / "erreurs.txt");
    // The five minutes are real time, a guard against a hung process; the waits in the journal
    // pass on the simulated clock. A failure prints what the script wrote to its error file.
    ASSERT_EQ(pwsh.attendreFin(std::chrono::minutes(5)), 0) << lireFichier(dossier_ / "erreurs.txt");

    // One line of plain ASCII JSON, and nothing else: errors are silenced.
    const std::string sortie = lireFichier(dossier_ / "sortie.txt");
    ASSERT_EQ(lignes(sortie).size(), 1u) << sortie;
    // The bytes are read as unsigned: as a signed char, a byte of 0x80 or more would be negative
    // and pass the comparison. Accented names must therefore arrive as JSON escapes, which the
    // parser turns back into "é".
    for (const unsigned char c : sortie) ASSERT_LT(c, 0x80) << sortie;
    EXPECT_EQ(lireFichier(dossier_ / "erreurs.txt"), "");
    const json rapport = json::parse(sortie);
    ASSERT_TRUE(rapport.is_object()) << sortie;
    // "appareils" is the sole key; an extra one fails here even if the list is right.
    EXPECT_EQ(rapport.size(), 1u) << sortie;
    EXPECT_EQ(rapport.at("appareils"), json::parse(cas.appareils)) << sortie;

    // This pins the waits as well as the calls. In "Telechargements" the refused folder is given
    // up at 10, the copy that never lands at 100, and the one that lands at once is confirmed 1.5
    // later, hence "fin 101.5".
    EXPECT_EQ(lignes(lireFichier(dossier_ / "journal.txt")), cas.journal);

    std::set<std::string> trouvees;
    // The whole tree is searched, not just the expected places, so a copy left in the wrong folder
    // or on another device is found too.
    for (const auto& entree : fs::recursive_directory_iterator(pc))
        if (entree.path().filename() == tableau.filename()) {
            // A file with the right name but cut short or altered does not count as a delivery.
            EXPECT_EQ(lireFichier(entree.path()), contenu);
            // Made relative with "/" separators, to match the form of the paths in the table.
            trouvees.insert(fs::relative(entree.path(), pc).generic_string());
        }
    EXPECT_EQ(trouvees, std::set<std::string>(cas.copies.begin(), cas.copies.end()));
}

// The public folder is tried first, then the app folder, and Download when neither copy lands. A
// copy that never lands costs 90, as between 90.5 and 180.5 in "PlusieursStockages"; a slow one is
// waited for, so a delay of 60 ends at 61 in "CopieTardive". The report says "direct" when the
// public or app folder took the board, "telechargements" when Download did, and stays empty when
// none did or nothing was sent.
const CasScript casScript[] = {
    // clang-format off
        CasScript{"DisquesEtClesUsb", "disks and USB keys are not devices",
                  {"Disque local (C:)/Windows/", "Clé USB (E:)/photos/"},
                  R"j({"disques":["Disque local (C:)","Clé USB (E:)"]})j",
                  true,
                  "[]",
                  {"fin 0"},
                  {}},
        CasScript{"TabletteVerrouillee", "a locked tablet lists no storage, a device that does not open is skipped",
                  {"Tablette verrouillée/", "Imprimante"},
                  "",
                  true,
                  "[" + appareil("Tablette verrouillée", false, false, false, "") + "]",
                  {"fin 0"},
                  {}},
        CasScript{"Inventaire", "inventory: nothing copied, rights reported, a missing public folder created",
                  {interne + dossierAppli, interne + "Zelvane/LISEZMOI.txt", "Galaxy Tab B/Stockage interne/Android/"},
                  "",
                  false,
                  "[" + appareil("Galaxy Tab A", true, true, true, "") + "," +
                      appareil("Galaxy Tab B", true, false, false, "") + "]",
                  {"NewFolder Galaxy Tab B/Stockage interne/Zelvane 0", "fin 0.5"},
                  {}},
        CasScript{"DeuxDossiers", "both folders receive the board",
                  {interne + dossierAppli, interne + "Zelvane/LISEZMOI.txt", interne + "Download/"},
                  "",
                  true,
                  "[" + appareil("Galaxy Tab A", true, true, true, "direct") + "]",
                  {"CopyHere " + interne + "Zelvane/tableau-1767607200.caa 1044 0",
                   "CopyHere " + interne + dossierAppli + "tableau-1767607200.caa 1044 1.5", "fin 3"},
                  {interne + "Zelvane/tableau-1767607200.caa", interne + dossierAppli + "tableau-1767607200.caa"}},
        CasScript{"DossierPublicSeul", "app never opened: the public folder is made and receives the board alone",
                  {interne + "Android/data/", interne + "Download/"},
                  R"({"creations":{"Galaxy Tab A/Stockage interne":2}})",
                  true,
                  "[" + appareil("Galaxy Tab A", true, false, false, "direct") + "]",
                  {"NewFolder " + interne + "Zelvane 0", "CopyHere " + interne + "Zelvane/tableau-1767607200.caa 1044 2",
                   "fin 3.5"},
                  {interne + "Zelvane/tableau-1767607200.caa"}},
        CasScript{"CopieTardive", "a copy that lands late still counts",
                  {interne + "Android/", interne + "Zelvane/"},
                  R"({"copies":{"Galaxy Tab A/Stockage interne/Zelvane":60}})",
                  true,
                  "[" + appareil("Galaxy Tab A", true, false, false, "direct") + "]",
                  {"CopyHere " + interne + "Zelvane/tableau-1767607200.caa 1044 0", "fin 61"},
                  {interne + "Zelvane/tableau-1767607200.caa"}},
        CasScript{"Telechargements", "public folder refused, app folder copy never lands: Download after the waits",
                  {interne + dossierAppli, interne + "Download/"},
                  R"({"creations":{"Galaxy Tab A/Stockage interne":-1},
                      "copies":{"Galaxy Tab A/Stockage interne/Android/data/org.zelvane.caa/files":-1}})",
                  true,
                  "[" + appareil("Galaxy Tab A", true, true, false, "telechargements") + "]",
                  {"NewFolder " + interne + "Zelvane 0",
                   "CopyHere " + interne + dossierAppli + "tableau-1767607200.caa 1044 10",
                   "CopyHere " + interne + "Download/tableau-1767607200.caa 1044 100", "fin 101.5"},
                  {interne + "Download/tableau-1767607200.caa"}},
        CasScript{"RienNePrend", "nothing takes the board: envoye stays empty",
                  {interne + "Android/", interne + "Zelvane/", interne + "Download/"},
                  R"({"copies":{"Galaxy Tab A/Stockage interne/Zelvane":-1,"Galaxy Tab A/Stockage interne/Download":-1}})",
                  true,
                  "[" + appareil("Galaxy Tab A", true, false, false, "") + "]",
                  {"CopyHere " + interne + "Zelvane/tableau-1767607200.caa 1044 0",
                   "CopyHere " + interne + "Download/tableau-1767607200.caa 1044 90", "fin 180"},
                  {}},
        CasScript{"CasseDesNoms", "names in other letter cases",
                  {tablette + "Interne/android/DATA/ORG.ZELVANE.CAA/Files/", tablette + "Interne/ZELVANE/lisezmoi.TXT",
                   tablette + "Interne/DOWNLOAD/"},
                  "",
                  true,
                  "[" + appareil("Galaxy Tab A", true, true, true, "direct") + "]",
                  {"CopyHere Galaxy Tab A/Interne/ZELVANE/tableau-1767607200.caa 1044 0",
                   "CopyHere Galaxy Tab A/Interne/android/DATA/ORG.ZELVANE.CAA/Files/tableau-1767607200.caa 1044 1.5",
                   "fin 3"},
                  {"Galaxy Tab A/Interne/ZELVANE/tableau-1767607200.caa",
                   "Galaxy Tab A/Interne/android/DATA/ORG.ZELVANE.CAA/Files/tableau-1767607200.caa"}},
        CasScript{"PlusieursStockages", "several storages: public folder on the first with Android, app folder wherever it is, "
                  "Download on the first that has one",
                  {tablette + "A carte/Download/", tablette + "B interne/Android/", tablette + "B interne/Download/",
                   tablette + "C autre/" + dossierAppli, tablette + "D vide/Android/"},
                  R"({"copies":{"Galaxy Tab A/B interne/Zelvane":-1,
                      "Galaxy Tab A/C autre/Android/data/org.zelvane.caa/files":-1}})",
                  true,
                  "[" + appareil("Galaxy Tab A", true, true, false, "telechargements") + "]",
                  {"NewFolder Galaxy Tab A/B interne/Zelvane 0",
                   "CopyHere Galaxy Tab A/B interne/Zelvane/tableau-1767607200.caa 1044 0.5",
                   "CopyHere Galaxy Tab A/C autre/" + dossierAppli + "tableau-1767607200.caa 1044 90.5",
                   "CopyHere Galaxy Tab A/A carte/Download/tableau-1767607200.caa 1044 180.5", "fin 182"},
                  {"Galaxy Tab A/A carte/Download/tableau-1767607200.caa"}},
        CasScript{"TelechargementsSurUnStockageSuivant", "the first storage has no Download: the fallback reaches "
                  "the next one that has",
                  {tablette + "A interne/Android/", tablette + "A interne/Zelvane/", tablette + "B carte/Download/"},
                  R"({"copies":{"Galaxy Tab A/A interne/Zelvane":-1}})",
                  true,
                  "[" + appareil("Galaxy Tab A", true, false, false, "telechargements") + "]",
                  {"CopyHere Galaxy Tab A/A interne/Zelvane/tableau-1767607200.caa 1044 0",
                   "CopyHere Galaxy Tab A/B carte/Download/tableau-1767607200.caa 1044 90", "fin 91.5"},
                  {"Galaxy Tab A/B carte/Download/tableau-1767607200.caa"}}};
// clang-format on

void PrintTo(const CasScript& cas, std::ostream* flux) { *flux << cas.trace; }

// nom becomes part of the test's name, so it must be unique and hold just ASCII letters, digits or
// underscores; the readable sentence in trace is shown through PrintTo.
INSTANTIATE_TEST_SUITE_P(Cas, ScriptEnvoi, ::testing::ValuesIn(casScript),
                         [](const auto& essai) { return essai.param.nom; });

}  // namespace
