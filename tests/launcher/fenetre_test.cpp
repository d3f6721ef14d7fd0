// The app-mode browser window: Edge then Chrome found in the Windows folders or on the path, its own profile
// folder, and what happens when no browser can start.
#include "fenetre.hpp"
#include "journal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "outils.hpp"

namespace fs = std::filesystem;
using namespace zelvane;

namespace {

// Stands in for the environment. The returned function owns its copy of the map, so it can outlive
// the caller's, and an unset variable reads as empty text.
LireVariable depuis(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const char* nom) {
        const auto trouvee = variables.find(nom);
        return trouvee == variables.end() ? std::string() : trouvee->second;
    };
}

const std::string url = "http://127.0.0.1:47811/editor/";

}  // namespace

TEST(CandidatsWindows, EdgeThenChromeFromTheProgramAndUserFolders) {
    const struct {
        const char* titre;
        std::map<std::string, std::string> variables;
        std::vector<std::string> attendus;
    } cas[] = {
        {"usual values",
         {{"ProgramFiles(x86)", R"(C:\Program Files (x86))"},
          {"ProgramFiles", R"(C:\Program Files)"},
          {"LOCALAPPDATA", R"(C:\Users\Zoé Martin\AppData\Local)"}},
         {R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
          R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)",
          R"(C:\Users\Zoé Martin\AppData\Local\Microsoft\Edge\Application\msedge.exe)",
          R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
          R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)",
          R"(C:\Users\Zoé Martin\AppData\Local\Google\Chrome\Application\chrome.exe)"}},
        {"values with trailing, doubled or forward separators and dot segments",
         {{"ProgramFiles(x86)", R"(C:/Program Files (x86)/)"},
          {"ProgramFiles", R"(D:\\Programmes\.\)"},
          {"LOCALAPPDATA", R"(\\serveur\profils\marc\AppData\Roaming\..\Local)"}},
         {R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
          R"(D:\Programmes\Microsoft\Edge\Application\msedge.exe)",
          R"(\\serveur\profils\marc\AppData\Local\Microsoft\Edge\Application\msedge.exe)",
          R"(D:\Programmes\Google\Chrome\Application\chrome.exe)",
          R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)",
          R"(\\serveur\profils\marc\AppData\Local\Google\Chrome\Application\chrome.exe)"}},
        {"nothing set: bare relative paths",
         {},
         {R"(Microsoft\Edge\Application\msedge.exe)", R"(Microsoft\Edge\Application\msedge.exe)",
          R"(Microsoft\Edge\Application\msedge.exe)", R"(Google\Chrome\Application\chrome.exe)",
          R"(Google\Chrome\Application\chrome.exe)", R"(Google\Chrome\Application\chrome.exe)"}},
    };
    for (const auto& c : cas) EXPECT_EQ(candidatsWindows(depuis(c.variables)), c.attendus) << c.titre;
}

TEST(JoindreCheminWindows, CleansLikeTheSystemWithoutLeavingTheVolume) {
    const struct {
        const char* base;
        const char* relatif;
        const char* attendu;
    } cas[] = {
        {R"(C:\a\b)", R"(..\..\..\c)", R"(C:\c)"},
        {R"(\\serveur\partage)", R"(..\x)", R"(\\serveur\partage\x)"},
        {"", R"(..\x\.\y)", R"(..\x\y)"},
        {"", "", "."},
        {R"(C:\)", "", R"(C:\)"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(joindreCheminWindows(c.base, c.relatif), c.attendu) << c.base << " + " << c.relatif;
}

TEST(DossierProfil, UnderLocalAppDataOrRelativeWhenUnset) {
    // The trailing slash of the variable must not be doubled in the result.
    EXPECT_EQ(dossierProfil(depuis({{"LOCALAPPDATA", "/home/zoé/.local/share/"}})),
              "/home/zoé/.local/share/ZelvaneCAA/profil");
    EXPECT_EQ(dossierProfil(depuis({})), "ZelvaneCAA/profil");
}

namespace {

// A temporary folder, a journal in it, and fake browsers that write down their arguments.
class OuvrirFenetre : public ::testing::Test {
protected:
    // A fatal failure here makes the test body be skipped, so no test goes on to read a journal
    // that was not opened.
    void SetUp() override { ASSERT_TRUE(ouvrirJournal(racine_ / "journal.txt")); }
    // The journal leaves the folder before it is removed.
    void TearDown() override { ouvrirJournal(racine_ / "fin.txt"); }

    fs::path dossier(const std::string& nom) {
        fs::create_directories(racine_ / nom);
        return racine_ / nom;
    }

    // Writes its arguments, NUL-separated, to <itself>.arguments once it is done; needs no PATH.
    static void fauxProgramme(const fs::path& chemin) {
        // The rename makes the finished file appear in one step, so a reader waiting for it cannot
        // see half of the arguments. mv has its full path because a test may replace PATH; printf
        // is built into the usual shells. NUL separators keep arguments with spaces whole.
        essai::ecrireScript(chemin, "printf '%s\\0' \"$@\" > \"$0.tmp\" && /bin/mv \"$0.tmp\" \"$0.arguments\"");
    }

    // The fake browser runs as a separate process and may still be writing when ouvrirFenetre
    // returns, hence the wait. Each argument ends with a NUL, so the split leaves no empty one at
    // the end.
    static std::vector<std::string> argumentsRecus(const fs::path& programme) {
        const fs::path fichier = programme.string() + ".arguments";
        essai::attendreFichier(fichier, std::chrono::seconds(20));
        std::vector<std::string> arguments;
        std::istringstream flux(essai::lireFichier(fichier));
        for (std::string argument; std::getline(flux, argument, '\0');) arguments.push_back(argument);
        return arguments;
    }

    // The journal's messages, without their date and time.
    std::vector<std::string> messages() { return essai::messagesJournal(racine_ / "journal.txt"); }

    OutilsFenetre outils(const std::string& path) {
        OutilsFenetre o;
        // ouvrirFenetre sees just these two variables; any other, such as the program folders,
        // reads as empty whatever the machine has.
        o.lireVariable = depuis({{"PATH", path}, {"LOCALAPPDATA", donnees_.string()}});
        return o;
    }

    // These three members are initialised in the order of declaration, each from the one before,
    // so they must not be reordered.
    essai::DossierTemporaire dossierTemporaire_;
    const fs::path racine_ = dossierTemporaire_.chemin();
    // The space and the accent in the name check that the profile path reaches the browser as one
    // intact argument.
    const fs::path donnees_ = racine_ / "données locales";
};

// Puts PATH back as it was.
class PathTemporaire {
public:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // test for null is needed because a std::string cannot be built from a null pointer.
    explicit PathTemporaire(const std::string& valeur) : ancien_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", valeur.c_str(), 1);
    }
    ~PathTemporaire() { setenv("PATH", ancien_.c_str(), 1); }

private:
    std::string ancien_;
};

}  // namespace

TEST_F(OuvrirFenetre, StartsTheBrowserInAppModeWithItsOwnProfile) {
    const fs::path bin = dossier("bin");
    fauxProgramme(bin / "chromium");

    const auto processus = ouvrirFenetre(url, outils(bin.string()));

    ASSERT_TRUE(processus.has_value());
    const fs::path profil = donnees_ / "ZelvaneCAA" / "profil";
    // The whole list is compared, order included: the address travels inside --app, and the
    // profile folder is the one under LOCALAPPDATA.
    EXPECT_EQ(argumentsRecus(bin / "chromium"),
              (std::vector<std::string>{"--app=" + url, "--user-data-dir=" + profil.string(), "--no-first-run",
                                        "--no-default-browser-check", "--window-size=1400,900"}));
    // The fake browser creates no folder, so the profile folder was made by ouvrirFenetre.
    EXPECT_TRUE(fs::is_directory(profil));
    EXPECT_EQ(messages(), std::vector<std::string>{"fenêtre ouverte avec " + (bin / "chromium").string()});
}

// The search goes by browser name first and by folder second: google-chrome in the second folder
// wins over chromium in the first.
TEST_F(OuvrirFenetre, PrefersEdgeThenChromeWhereverTheyAreOnThePath) {
    const fs::path premier = dossier("premier"), second = dossier("second");
    fauxProgramme(premier / "chromium");
    fauxProgramme(second / "google-chrome");

    ouvrirFenetre(url, outils(premier.string() + ":" + second.string()));

    EXPECT_EQ(argumentsRecus(second / "google-chrome").size(), 5u);
    // Checked after the wait for the chosen browser's arguments; the single journal line below
    // confirms that just one start was reported.
    EXPECT_FALSE(fs::exists(premier / "chromium.arguments"));
    EXPECT_EQ(messages(), std::vector<std::string>{"fenêtre ouverte avec " + (second / "google-chrome").string()});
}

TEST_F(OuvrirFenetre, AnEntryThatCannotStartCostsOneLineThenTheNextIsTried) {
    const fs::path bin = dossier("bin");
    // A folder bearing a browser's name is found on the path but cannot be executed.
    fs::create_directory(bin / "microsoft-edge");
    std::ofstream(bin / "google-chrome") << "#!/bin/sh\n";  // not executable
    fauxProgramme(bin / "chromium");

    ouvrirFenetre(url, outils(bin.string()));

    const auto lignes = messages();
    // Fatal on a wrong count, since the lines are indexed below.
    ASSERT_EQ(lignes.size(), 3u);
    EXPECT_TRUE(lignes[0].starts_with("échec lancement " + (bin / "microsoft-edge").string() + " ")) << lignes[0];
    EXPECT_TRUE(lignes[1].starts_with("échec lancement " + (bin / "google-chrome").string() + " ")) << lignes[1];
    // Being longer than the prefix proves that a reason follows the path, without tying the test
    // to the system's wording.
    EXPECT_GT(lignes[0].size(), ("échec lancement " + (bin / "microsoft-edge").string() + " ").size());
    EXPECT_EQ(lignes[2], "fenêtre ouverte avec " + (bin / "chromium").string());
    EXPECT_EQ(argumentsRecus(bin / "chromium").size(), 5u);
}

// Two search paths are at work: the injected one, where browsers are looked up, has none, while
// the process's real PATH leads to xdg-open. The fallback receives the address without --app or a
// profile, and no process is returned to the caller.
TEST_F(OuvrirFenetre, WithoutBrowserTheDefaultHandlerGetsTheBareUrl) {
    const fs::path vide = dossier("sans navigateur"), systeme = dossier("systeme");
    fauxProgramme(systeme / "xdg-open");
    fauxProgramme(systeme / "chromium");  // on the real search path only: must not be used
    // Puts the fake xdg-open in place of the desktop's own; the destructor restores PATH even if
    // the test leaves early.
    const PathTemporaire path(systeme.string());

    const auto processus = ouvrirFenetre(url, outils(vide.string()));

    EXPECT_FALSE(processus.has_value());
    EXPECT_EQ(messages(), std::vector<std::string>{"Edge/Chrome introuvable, navigateur par défaut"});
    EXPECT_EQ(argumentsRecus(systeme / "xdg-open"), std::vector<std::string>{url});
    EXPECT_FALSE(fs::exists(systeme / "chromium.arguments"));
}

TEST_F(OuvrirFenetre, WithoutLocalAppDataTheProfileIsRelativeToTheWorkingFolder) {
    const fs::path bin = dossier("bin");
    // An empty file is enough to be found: the replaced lancer below starts nothing and just
    // records the arguments.
    std::ofstream(bin / "chromium") << "";
    std::vector<std::string> recus;
    OutilsFenetre o;
    o.lireVariable = depuis({{"PATH", bin.string()}});
    o.lancer = [&](const std::string&, const std::vector<std::string>& arguments) {
        recus = arguments;
        // Reports a successful start with an arbitrary process number, which must come back
        // unchanged from ouvrirFenetre.
        return Demarrage{true, 4242, {}};
    };
    const fs::path ancien = fs::current_path();
    // The relative profile folder is created under the current folder, so the test moves into its
    // temporary one to leave nothing behind elsewhere.
    fs::current_path(racine_);

    const auto processus = ouvrirFenetre(url, o);

    // The current folder belongs to the whole process. It is restored before the assertions, as a
    // failed ASSERT returns at once and would leave later tests in a folder about to be removed.
    fs::current_path(ancien);
    EXPECT_EQ(processus, 4242);
    ASSERT_EQ(recus.size(), 5u);
    EXPECT_EQ(recus[1], "--user-data-dir=ZelvaneCAA/profil");
    EXPECT_TRUE(fs::is_directory(racine_ / "ZelvaneCAA" / "profil"));
}
