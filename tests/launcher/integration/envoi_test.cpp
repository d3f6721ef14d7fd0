// "/envoyer-tablette" on the real launcher, with a fake "powershell.exe" first on its PATH,
// and once with the real transfer script under PowerShell 7 against the simulated Shell.
#include <gtest/gtest.h>

#include <thread>

#include "outils.hpp"

namespace essai {
namespace {

using namespace std::chrono_literals;

// Each test gets its own launcher on the fixed port, with its data, PATH and TMPDIR all inside one
// throwaway folder. The fake powershell.exe is not there yet when the launcher starts: a test
// writes it with powershell() before its first send, so the launcher has to look it up on PATH at
// the time of the request.
class EnvoiLanceur : public ::testing::Test {
protected:
    void SetUp() override {
        // The port number is fixed, so tests cannot overlap; the wait leaves the previous launcher
        // time to let go of it.
        ASSERT_TRUE(attendrePortLibre(portLanceur, 5s)) << "le port 47811 est déjà pris";
        fs::create_directories(temporaire());
        lanceur_ = std::make_unique<Processus>(
            std::vector<std::string>{EXE_LANCEUR, "-sans-navigateur"},
            std::map<std::string, std::string>{{"LOCALAPPDATA", (racine() / "donnees").string()},
                                               {"PATH", (racine() / "bin").string()},
                                               {"TMPDIR", temporaire().string()}},
            racine() / "sortie.txt", racine() / "erreurs.txt");
        ASSERT_TRUE(attendrePort(portLanceur, 10s)) << lireFichier(racine() / "erreurs.txt");
    }

    fs::path racine() const { return dossier_.chemin(); }
    // A temporary folder whose path holds spaces, as Windows user names often do.
    fs::path temporaire() const { return racine() / "Temp de Léa"; }
    fs::path travail() const { return temporaire() / "ZelvaneCAA"; }
    fs::path journal() const { return racine() / "donnees" / "ZelvaneCAA" / "journal.txt"; }
    // The launcher's PATH holds only the fake's folder, so the script sets a usual one first;
    // without it, sleep and mv would not be found.
    void powershell(const std::string& corps) {
        ecrireScript(racine() / "bin" / "powershell.exe", "PATH=/usr/bin:/bin\n" + corps);
    }
    // Reads the journal afresh at each call, so a test can poll it while the launcher is still
    // writing.
    std::vector<std::string> lignesEnvoi() {
        std::vector<std::string> lignes;
        for (const std::string& message : messagesJournal(journal()))
            if (message.starts_with("envoi tablette : ")) lignes.push_back(message);
        return lignes;
    }

    // Members are destroyed in reverse order, so lanceur_ goes before the folder that holds its
    // files; keep this order.
    DossierTemporaire dossier_;
    std::unique_ptr<Processus> lanceur_;
};

TEST_F(EnvoiLanceur, MethodeOrigineEtReponse) {
    const fs::path lance = racine() / "lance.txt";
    // Notes the ninth argument, the path of the board file, and answers with a device that has a
    // name and nothing else. Appending means that any run, even an unwanted one, leaves lance.txt
    // behind.
    powershell("echo \"$9\" >> '" + lance.string() + "'\necho '{\"appareils\":[{\"nom\":\"Tab\"}]}'");

    const auto get = demander(http::verb::get, "/envoyer-tablette");
    EXPECT_EQ(get.result_int(), 405u);
    EXPECT_EQ(entete(get, http::field::content_type), "text/plain; charset=utf-8");
    EXPECT_EQ(get.body(), "POST attendu\n");

    // This must come before the accepted send, which creates both the work folder and lance.txt;
    // their absence shows the refusal comes before any work.
    const auto ailleurs =
        demander(http::verb::post, "/envoyer-tablette", {{"Origin", "https://site.exemple"}}, "{\"nom\":\"x\"}");
    EXPECT_EQ(ailleurs.result_int(), 403u);
    EXPECT_EQ(ailleurs.body(), "origine refusée\n");
    EXPECT_FALSE(fs::exists(travail()));
    EXPECT_FALSE(fs::exists(lance));

    const auto envoi =
        demander(http::verb::post, "/envoyer-tablette",
                 {{"Origin", "http://127.0.0.1:47811"}, {"Content-Type", "application/json"}}, "{\"nom\":\"x\"}");
    EXPECT_EQ(envoi.result_int(), 200u);
    EXPECT_EQ(entete(envoi, http::field::content_type), "application/json; charset=utf-8");
    // The fake gave only "nom": the launcher fills the other fields with false or an empty string
    // in its answer, while the journal line below keeps the script's own text.
    EXPECT_EQ(envoi.body(),
              R"({"appareils":[{"nom":"Tab","stockage":false,"appli":false,"envoye":"","autorisee":false}]})"
              "\n");
    const std::string fichier = lireFichier(lance);
    EXPECT_TRUE(fichier.starts_with((travail() / "tableau-").string())) << fichier;
    EXPECT_EQ(lignesEnvoi(), std::vector<std::string>{R"(envoi tablette : <nil> {"appareils":[{"nom":"Tab"}]})"});

    const auto coupe = demander(http::verb::post, "/envoyer-tablette", {}, "{\"nom\":");
    EXPECT_EQ(coupe.body(), "{\"erreur\":\"tableau invalide\"}\n");
    // Neither the sent body nor the refused one stays in the work folder.
    EXPECT_EQ(nomsDans(travail()), std::vector<std::string>{"envoi-tablette.ps1"});
}

TEST_F(EnvoiLanceur, NavigateurPartiTermineLeScript) {
    const fs::path pids = racine() / "pids.txt";
    // The script notes its own pid and that of its child, under a temporary name and then by mv,
    // so that the waiting test never reads a half-written file. The final wait keeps it running
    // until it is stopped.
    powershell("echo 'recherche en cours'\nsleep 60 &\necho $$ $! > '" + pids.string() + ".tmp'; mv '" + pids.string() +
               ".tmp' '" + pids.string() + "'\nwait");
    {
        // Leaving this block destroys the connection while the script still runs, which plays the
        // browser going away before its answer.
        Connexion connexion;
        connexion.ecrire(http::verb::post, "/envoyer-tablette", {}, "{}");
        ASSERT_TRUE(attendreFichier(pids, 20s));
    }
    std::istringstream lus(lireFichier(pids));
    int script = 0, sommeil = 0;
    lus >> script >> sommeil;
    // Both pids must end: stopping only the shell would leave its sleep 60 running.
    EXPECT_TRUE(attendreFinProcessus(script, 10s));
    EXPECT_TRUE(attendreFinProcessus(sommeil, 10s));
    // The journal line may come a little after the processes end; 100 turns of 50 ms allow about 5
    // s.
    for (int i = 0; i < 100 && lignesEnvoi().empty(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(lignesEnvoi(), std::vector<std::string>{"envoi tablette : exit status 1 recherche en cours"});
    EXPECT_EQ(nomsDans(travail()), std::vector<std::string>{"envoi-tablette.ps1"});
    // The launcher goes on serving.
    EXPECT_EQ(demander(http::verb::get, "/ping").result_int(), 204u);
}

// End to end: the script the launcher wrote, run by PowerShell 7 with the nine arguments (less
// -STA, which only Windows knows) against a simulated tablet and a disk.
TEST_F(EnvoiLanceur, ScriptReelSousPowerShell7) {
    const fs::path pc = racine() / "pc";
    const fs::path interne = pc / "Tablette de Léa" / "Stockage interne partagé";
    fs::create_directories(pc / "Disque local (C:)" / "Windows");
    fs::create_directories(interne / "Android" / "data" / "org.zelvane.caa" / "files");
    ecrireFichier(interne / "Zelvane" / "LISEZMOI.txt", "accès accordé");
    ecrireFichier(racine() / "simulation.json", R"j({"disques":["Disque local (C:)"]})j");
    // Checks that the fifth argument is -STA, drops it, and slips the simulated Shell in front of
    // the real script, which becomes its -Script parameter. The last two arguments pass through
    // unchanged.
    powershell(std::string("[ \"$5\" = -STA ] || exit 9\nexec '") + PWSH_ESSAI +
               "' \"$1\" \"$2\" \"$3\" \"$4\" \"$6\" '" + SHELL_SIMULE + "' -Script \"$7\" -Racine '" + pc.string() +
               "' -Simulation '" + (racine() / "simulation.json").string() + "' \"$8\" \"$9\"");
    const std::string tableau = R"({"format":"zelvane-caa","nom":"Goûter \"du\" mercredi","pages":{}})";

    const auto reponse = demander(http::verb::post, "/envoyer-tablette", {}, tableau);
    EXPECT_EQ(reponse.result_int(), 200u);
    EXPECT_EQ(reponse.body(),
              "{\"appareils\":[{\"nom\":\"Tablette de Léa\",\"stockage\":true,\"appli\":true,"
              "\"envoye\":\"direct\",\"autorisee\":true}]}\n");
    // Two .caa files are expected under the tablet's storage, each identical to the posted text,
    // accents and escaped quotes included.
    std::vector<fs::path> copies;
    for (const auto& entree : fs::recursive_directory_iterator(interne))
        if (entree.path().extension() == ".caa" && entree.is_regular_file()) copies.push_back(entree.path());
    ASSERT_EQ(copies.size(), 2u);
    for (const fs::path& copie : copies) EXPECT_EQ(lireFichier(copie), tableau) << copie;
    EXPECT_EQ(lignesEnvoi(),
              std::vector<std::string>{"envoi tablette : <nil> {\"appareils\":[{\"nom\":\"Tablette de L\\u00e9a\","
                                       "\"stockage\":true,\"appli\":true,\"autorisee\":true,\"envoye\":\"direct\"}]}"});
}

}  // namespace
}  // namespace essai
