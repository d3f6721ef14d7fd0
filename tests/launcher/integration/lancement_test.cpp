// How the launcher and scripts/lancer.sh meet a port already held, and how the launcher ends when
// it is told to stop, seen from outside.
#include <gtest/gtest.h>

#include <signal.h>

#include "outils.hpp"

namespace essai {
namespace {

using namespace std::chrono_literals;

const fs::path lancerSh = fs::path(DOSSIER_WEB_SOURCE).parent_path() / "scripts" / "lancer.sh";
const std::string phrasePortPris =
    "Le port 47811 est déjà pris par un autre programme, qui n'est pas Zelvane CAA (ou qui ne répond plus).\n\n"
    "Fermez ce programme ou redémarrez l'ordinateur, puis relancez Zelvane CAA.\n";

struct Issue {
    int statut;
    std::string sortie;
    std::string erreurs;
};

Issue executer(const std::vector<std::string>& commande, const DossierTemporaire& dossier) {
    Processus processus(commande, {{"LOCALAPPDATA", dossier.chemin().string()}}, dossier.chemin() / "sortie.txt",
                        dossier.chemin() / "erreurs.txt");
    const auto statut = processus.attendreFin(120s);
    return {statut.value_or(-1), lireFichier(dossier.chemin() / "sortie.txt"),
            lireFichier(dossier.chemin() / "erreurs.txt")};
}

// Another program on the port: neither the window-less launcher nor the start script may say the
// editor is served there, and both say why in the launcher's own words.
TEST(PortPris, UnAutreProgrammeEstNommeSansFenetreEtParLeScript) {
    for (const bool repond : {false, true}) {
        SCOPED_TRACE(repond ? "foreign program" : "frozen program");
        ASSERT_TRUE(attendrePortLibre(portLanceur, 5s));
        AutreDetenteur autre(repond);
        {
            SCOPED_TRACE("launcher -sans-navigateur");
            DossierTemporaire dossier;
            const Issue issue = executer({EXE_LANCEUR, "-sans-navigateur"}, dossier);
            EXPECT_EQ(issue.statut, 1);
            EXPECT_EQ(issue.erreurs, phrasePortPris);
        }
        {
            SCOPED_TRACE("scripts/lancer.sh -sans-navigateur");
            DossierTemporaire dossier;
            const Issue issue = executer({"bash", lancerSh.string(), "-sans-navigateur"}, dossier);
            EXPECT_NE(issue.statut, 0);
            EXPECT_EQ(issue.sortie.find("déjà servi"), std::string::npos) << issue.sortie;
            EXPECT_TRUE(issue.erreurs.ends_with(phrasePortPris)) << issue.erreurs;
        }
    }
}

TEST(PortPris, LeScriptRenvoieAuLanceurQuiSert) {
    ASSERT_TRUE(attendrePortLibre(portLanceur, 5s));
    DossierTemporaire premier;
    Processus lanceur({EXE_LANCEUR, "-sans-navigateur"}, {{"LOCALAPPDATA", premier.chemin().string()}},
                      premier.chemin() / "sortie.txt", premier.chemin() / "erreurs.txt");
    ASSERT_TRUE(attendrePort(portLanceur, 10s));
    DossierTemporaire dossier;
    const Issue issue = executer({"bash", lancerSh.string(), "-sans-navigateur"}, dossier);
    EXPECT_EQ(issue.statut, 0) << issue.erreurs;
    EXPECT_TRUE(issue.sortie.ends_with("Zelvane CAA est déjà servi : http://127.0.0.1:47811/editor/\n"))
        << issue.sortie;
}

// Ctrl+C in the terminal, a service manager's SIGTERM, the terminal closing: a normal end, noted.
TEST(Arret, UnSignalDArretEstJournaliseEtFinitBien) {
    for (const int numero : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(numero);
        ASSERT_TRUE(attendrePortLibre(portLanceur, 5s));
        DossierTemporaire dossier;
        Processus lanceur({EXE_LANCEUR, "-sans-navigateur"}, {{"LOCALAPPDATA", dossier.chemin().string()}},
                          dossier.chemin() / "sortie.txt", dossier.chemin() / "erreurs.txt");
        ASSERT_TRUE(attendrePort(portLanceur, 10s));
        ASSERT_EQ(::kill(lanceur.pid(), numero), 0);
        EXPECT_EQ(lanceur.attendreFin(10s), 0);
        EXPECT_EQ(messagesJournal(dossier.chemin() / "ZelvaneCAA" / "journal.txt"),
                  (std::vector<std::string>{"démarrage Zelvane CAA", "arrêt demandé"}));
    }
}

}  // namespace
}  // namespace essai
