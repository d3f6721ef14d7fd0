// ZelvaneCAA.exe under Wine: it starts, serves the site to Linux and keeps its journal in
// the Wine user's LOCALAPPDATA; it refuses foreign hosts and oversized bodies; a second start
// hands over to it, never to another program.
#include <gtest/gtest.h>

#include <thread>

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

// A private Wine prefix: no Mono or Gecko install prompts, no display.
std::map<std::string, std::string> environnementWine(const fs::path& prefixe) {
    return {
        {"WINEPREFIX", prefixe.string()},
        {"WINEDEBUG", "-all"},
        {"WINEDLLOVERRIDES", "mscoree,mshtml="},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
    };
}

// The launcher journals in the LOCALAPPDATA of the prefix's users.
std::vector<fs::path> journauxWine(const fs::path& prefixe) {
    std::vector<fs::path> journaux;
    for (const auto& utilisateur : fs::directory_iterator(prefixe / "drive_c" / "users")) {
        const fs::path journal = utilisateur.path() / "AppData" / "Local" / "ZelvaneCAA" / "journal.txt";
        if (fs::exists(journal)) journaux.push_back(journal);
    }
    return journaux;
}

// The text as the UTF-16 of version resources.
std::string utf16(std::string_view ascii) {
    std::string resultat;
    for (char c : ascii) resultat += {c, '\0'};
    return resultat;
}

// Started from the desktop it must open no console, and run on a Windows that has only
// the system's DLLs; it ships stripped, with its manifest and version information.
TEST(ExeWindows, SousSystemeGraphiqueSansDllDeLaChaineDeCompilation) {
    const std::string exe = lireFichier(EXE_WINDOWS);
    ASSERT_GT(exe.size(), 0x40u) << EXE_WINDOWS;
    ASSERT_EQ(exe.substr(0, 2), "MZ");
    const auto octet = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(exe.at(i))); };
    const std::size_t pe = octet(0x3C) | octet(0x3D) << 8 | octet(0x3E) << 16 | octet(0x3F) << 24;
    ASSERT_EQ(exe.substr(pe, 4), std::string("PE\0\0", 4));
    const std::size_t enteteOptionnel = pe + 4 + 20;
    const unsigned sousSysteme = octet(enteteOptionnel + 68) | octet(enteteOptionnel + 69) << 8;
    EXPECT_EQ(sousSysteme, 2u) << "2 : IMAGE_SUBSYSTEM_WINDOWS_GUI";
    for (const char* dll : {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"})
        EXPECT_EQ(exe.find(dll), std::string::npos) << dll;
    const std::size_t tableSymboles =
        octet(pe + 12) | octet(pe + 13) << 8 | octet(pe + 14) << 16 | octet(pe + 15) << 24;
    EXPECT_EQ(tableSymboles, 0u) << "symboles non retirés";
    for (const char* manifeste :
         {"<requestedExecutionLevel level=\"asInvoker\"", "PerMonitorV2",
          "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(exe.find(manifeste), std::string::npos) << manifeste;
    for (const char* version : {"CompanyName", "LegalCopyright", "FileDescription", "ProductVersion"})
        EXPECT_NE(exe.find(utf16(version)), std::string::npos) << version;
}

TEST(Wine, ExeWindowsServiEtJournalise) {
    const fs::path exe = EXE_WINDOWS;
    ASSERT_TRUE(fs::exists(exe)) << exe << " manque : construire build-windows avec cmake/mingw-w64-x86_64.cmake";
    ASSERT_TRUE(attendrePortLibre(portLanceur, 5s));
    DossierTemporaire dossier;
    const fs::path prefixe = dossier.chemin() / "prefixe";
    const auto environnement = environnementWine(prefixe);
    ArretWine arret(environnement, dossier.chemin());
    {
        // Another program holds the port (and this first start sets the prefix up, which takes
        // a while): no hand-over to it.
        AutreDetenteur autre(true);
        Processus refuse({"wine", exe.string(), "-sans-navigateur"}, environnement, dossier.chemin() / "sortie0.txt",
                         dossier.chemin() / "erreurs0.txt");
        const auto statut = refuse.attendreFin(240s);
        ASSERT_TRUE(statut) << lireFichier(dossier.chemin() / "erreurs0.txt");
        EXPECT_NE(*statut, 0);
    }
    ASSERT_TRUE(attendrePortLibre(portLanceur, 5s));
    Processus wine({"wine", exe.string(), "-sans-navigateur"}, environnement, dossier.chemin() / "sortie.txt",
                   dossier.chemin() / "erreurs.txt");
    ASSERT_TRUE(attendrePort(portLanceur, 120s)) << lireFichier(dossier.chemin() / "erreurs.txt");

    const ReponseHttp editeur = demander(http::verb::get, "/editor/");
    EXPECT_EQ(editeur.result_int(), 200);
    EXPECT_EQ(entete(editeur, http::field::content_type), "text/html; charset=utf-8");
    EXPECT_NE(editeur.body().find("<html"), std::string::npos);
    EXPECT_EQ(demander(http::verb::get, "/ping").result_int(), 204);
    const ReponseHttp etranger = demander(http::verb::get, "/editor/", {{"Host", "evil.example:47811"}});
    EXPECT_EQ(etranger.result_int(), 403);
    EXPECT_EQ(etranger.body(), "hôte refusé\n");
    EXPECT_EQ(demander(http::verb::post, "/ping", {}, std::string(20'000, 'p')).result_int(), 413);

    const std::vector<fs::path> journaux = journauxWine(prefixe);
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

    // The usage reaches a redirected standard output although the program has no console.
    Processus aide({"wine", exe.string(), "-h"}, environnement, dossier.chemin() / "aide.txt",
                   dossier.chemin() / "aide-erreurs.txt");
    EXPECT_EQ(aide.attendreFin(60s), 0);
    std::string usage = lireFichier(dossier.chemin() / "aide.txt");
    std::erase(usage, '\r');  // the C runtime writes text mode line ends
    EXPECT_NE(usage.find("Utilisation de ZelvaneCAA.exe :\n  -sans-navigateur"), std::string::npos)
        << usage << lireFichier(dossier.chemin() / "aide-erreurs.txt");
}

// The tablet send of the Windows build: PowerShell (here a stand-in) started hidden, with no
// console, inside a Job Object, with the nine arguments; when the browser goes away the whole
// tree is ended, the stand-in's own child included.
TEST(Wine, EnvoiTabletteCacheDansUnJob) {
    const fs::path exe = EXE_WINDOWS;
    const fs::path faux = fs::path(EXE_WINDOWS).parent_path() / "faux-powershell";
    ASSERT_TRUE(fs::exists(faux / "powershell.exe")) << faux << " manque : construire build-windows";
    ASSERT_TRUE(attendrePortLibre(portLanceur, 5s));
    DossierTemporaire dossier;
    const fs::path prefixe = dossier.chemin() / "prefixe";
    auto environnement = environnementWine(prefixe);
    environnement["WINEPATH"] = "Z:" + faux.string();  // in front of the Windows PATH, through Wine's Z: drive
    ArretWine arret(environnement, dossier.chemin());
    Processus wine({"wine", exe.string(), "-sans-navigateur"}, environnement, dossier.chemin() / "sortie.txt",
                   dossier.chemin() / "erreurs.txt");
    ASSERT_TRUE(attendrePort(portLanceur, 240s)) << lireFichier(dossier.chemin() / "erreurs.txt");
    const auto dossierTravail = [&] {
        for (const auto& utilisateur : fs::directory_iterator(prefixe / "drive_c" / "users"))
            for (const char* temp : {"Temp", "AppData/Local/Temp"})
                if (fs::exists(utilisateur.path() / temp / "ZelvaneCAA"))
                    return utilisateur.path() / temp / "ZelvaneCAA";
        return fs::path();
    };
    const auto notes = [&](const std::string& suffixe) {
        std::vector<fs::path> trouves;
        for (const auto& entree : fs::directory_iterator(dossierTravail()))
            if (entree.path().string().ends_with(suffixe)) trouves.push_back(entree.path());
        return trouves;
    };

    const std::string tableau = "{\"nom\":\"Goûter\"}";
    const auto reponse = demander(http::verb::post, "/envoyer-tablette", {}, tableau);
    EXPECT_EQ(reponse.body(), "{\"appareils\":[{\"nom\":\"Tab " + std::to_string(tableau.size()) +
                                  "\",\"stockage\":true,\"appli\":false,\"envoye\":\"\",\"autorisee\":false}]}\n");
    ASSERT_EQ(notes(".caa.args").size(), 1u);
    std::string arguments = lireFichier(notes(".caa.args")[0]);
    std::erase(arguments, '\r');  // written in text mode
    EXPECT_TRUE(arguments.starts_with("-NoProfile\n-NonInteractive\n-ExecutionPolicy\nBypass\n-STA\n-File\nC:\\"))
        << arguments;
    EXPECT_NE(arguments.find("\\ZelvaneCAA\\envoi-tablette.ps1\n-Source\nC:\\"), std::string::npos) << arguments;
    EXPECT_NE(arguments.find("fenetre 0\njob 1\n"), std::string::npos) << "SW_HIDE, in a job: " << arguments;
    EXPECT_EQ(lireFichier(dossierTravail() / "envoi-tablette.ps1").substr(0, 3), "\xEF\xBB\xBF");

    {
        Connexion connexion;
        connexion.ecrire(http::verb::post, "/envoyer-tablette", {}, "\"attente\"");
        for (int i = 0; i < 600 && notes(".caa.enfant").empty(); ++i) std::this_thread::sleep_for(100ms);
        ASSERT_EQ(notes(".caa.enfant").size(), 1u);
    }
    // The child stops writing once the tree has been ended.
    const fs::path battements = notes(".caa.enfant")[0];
    std::uintmax_t taille = 0;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(500ms);
        const std::uintmax_t nouvelle = fs::file_size(battements);
        if (nouvelle == taille) break;
        taille = nouvelle;
    }
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(fs::file_size(battements), taille) << "the stand-in's child still runs";
    EXPECT_EQ(demander(http::verb::get, "/ping").result_int(), 204);
    const std::vector<fs::path> journaux = journauxWine(prefixe);
    ASSERT_EQ(journaux.size(), 1u);
    // The output's own Windows line end stays in the journal.
    const std::string journal = lireFichier(journaux[0]);
    EXPECT_TRUE(journal.ends_with(" envoi tablette : exit status 1 recherche en cours\r\n")) << journal;
}

}  // namespace
}  // namespace essai
