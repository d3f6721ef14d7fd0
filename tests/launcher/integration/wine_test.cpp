// ZelvaneCAA.exe under Wine: it starts, serves the site to Linux and keeps its journal in
// the Wine user's LOCALAPPDATA; a second start hands over.
#include <gtest/gtest.h>

#include "outils.hpp"

namespace essai {
namespace {

using namespace std::chrono_literals;

// Stops every Wine process of the prefix, whatever the test's outcome.
class ArretWine {
public:
    ArretWine(std::map<std::string, std::string> environnement, fs::path dossier)
        : environnement_(std::move(environnement)), dossier_(std::move(dossier)) {}
    ~ArretWine() {
        Processus arret({"wineserver", "-k"}, environnement_, dossier_ / "arret-sortie.txt",
                        dossier_ / "arret-erreurs.txt");
        arret.attendreFin(30s);
    }

private:
    std::map<std::string, std::string> environnement_;
    fs::path dossier_;
};

TEST(Wine, ExeWindowsServiEtJournalise) {
    const fs::path exe = EXE_WINDOWS;
    ASSERT_TRUE(fs::exists(exe)) << exe << " manque : construire build-windows avec cmake/mingw-w64-x86_64.cmake";
    ASSERT_TRUE(attendrePortLibre(portLanceur, 5s));
    DossierTemporaire dossier;
    const fs::path prefixe = dossier.chemin() / "prefixe";
    const std::map<std::string, std::string> environnement = {
        {"WINEPREFIX", prefixe.string()},
        {"WINEDEBUG", "-all"},
        // No Mono or Gecko install prompts, no display.
        {"WINEDLLOVERRIDES", "mscoree,mshtml="},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
    };
    ArretWine arret(environnement, dossier.chemin());
    Processus wine({"wine", exe.string(), "-sans-navigateur"}, environnement, dossier.chemin() / "sortie.txt",
                   dossier.chemin() / "erreurs.txt");
    // A fresh prefix takes a while to set up.
    ASSERT_TRUE(attendrePort(portLanceur, 240s)) << lireFichier(dossier.chemin() / "erreurs.txt");

    const ReponseHttp editeur = demander(http::verb::get, "/editor/");
    EXPECT_EQ(editeur.result_int(), 200);
    EXPECT_EQ(entete(editeur, http::field::content_type), "text/html; charset=utf-8");
    EXPECT_NE(editeur.body().find("<html"), std::string::npos);
    EXPECT_EQ(demander(http::verb::get, "/ping").result_int(), 204);

    std::vector<fs::path> journaux;
    for (const auto& utilisateur : fs::directory_iterator(prefixe / "drive_c" / "users")) {
        const fs::path journal = utilisateur.path() / "AppData" / "Local" / "ZelvaneCAA" / "journal.txt";
        if (fs::exists(journal)) journaux.push_back(journal);
    }
    ASSERT_EQ(journaux.size(), 1u);
    EXPECT_EQ(messagesJournal(journaux[0]), (std::vector<std::string>{"démarrage Zelvane CAA", "page /editor/"}));

    // A second start finds the port taken, says so in a fresh journal and hands over.
    Processus second({"wine", exe.string(), "-sans-navigateur"}, environnement, dossier.chemin() / "sortie2.txt",
                     dossier.chemin() / "erreurs2.txt");
    EXPECT_EQ(second.attendreFin(60s), 0);
    const auto messages = messagesJournal(journaux[0]);
    ASSERT_EQ(messages.size(), 2u) << lireFichier(journaux[0]);
    EXPECT_EQ(messages[0], "démarrage Zelvane CAA");
    EXPECT_TRUE(messages[1].starts_with("port occupé (déjà lancé ?) : ")) << messages[1];
    EXPECT_EQ(demander(http::verb::get, "/ping").result_int(), 204);
}

}  // namespace
}  // namespace essai
