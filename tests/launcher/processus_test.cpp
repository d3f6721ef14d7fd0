// Starting programs: Windows command-line quoting read back unchanged, arguments passed intact, the child
// reaped, the reason a program cannot start, and the search of the path.
#include "processus.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "outils.hpp"

namespace fs = std::filesystem;
using namespace zelvane;

namespace {

// How the Windows C runtime and CommandLineToArgvW split a command line: the program name up
// to the next quote or blank, then arguments where 2n backslashes before a quote give n and
// open or close quoting, 2n+1 give n and a literal quote, and other backslashes stand as they are.
std::vector<std::string> lireLigneCommandeWindows(std::string_view ligne) {
    std::vector<std::string> morceaux;
    std::size_t i = 0;
    std::string programme;
    if (!ligne.empty() && ligne[0] == '"') {
        const std::size_t fin = ligne.find('"', 1);
        programme = std::string(ligne.substr(1, fin - 1));
        i = fin == std::string_view::npos ? ligne.size() : fin + 1;
    } else {
        while (i < ligne.size() && ligne[i] != ' ' && ligne[i] != '\t') programme.push_back(ligne[i++]);
    }
    morceaux.push_back(programme);
    while (true) {
        while (i < ligne.size() && (ligne[i] == ' ' || ligne[i] == '\t')) ++i;
        if (i >= ligne.size()) return morceaux;
        std::string argument;
        bool entreGuillemets = false;
        while (i < ligne.size() && (entreGuillemets || (ligne[i] != ' ' && ligne[i] != '\t'))) {
            std::size_t barres = 0;
            while (i < ligne.size() && ligne[i] == '\\') ++barres, ++i;
            if (i < ligne.size() && ligne[i] == '"') {
                argument.append(barres / 2, '\\');
                if (barres % 2 == 1) {
                    argument.push_back('"');
                } else if (entreGuillemets && i + 1 < ligne.size() && ligne[i + 1] == '"') {
                    argument.push_back('"');
                    ++i;
                } else {
                    entreGuillemets = !entreGuillemets;
                }
                ++i;
            } else {
                argument.append(barres, '\\');
                if (i < ligne.size() && (entreGuillemets || (ligne[i] != ' ' && ligne[i] != '\t')))
                    argument.push_back(ligne[i++]);
            }
        }
        morceaux.push_back(argument);
    }
}

const std::vector<std::string> argumentsDifficiles = {
    "",
    "simple",
    "avec espace",
    "tab\tulation",
    "ligne\nsuivante",
    R"(C:\Program Files\)",
    R"(C:\dossier\)",
    R"(C:\Users\Zoé Martin\AppData\Local\ZelvaneCAA\profil)",
    R"(--user-data-dir=C:\Users\Jean Dupont\AppData\Local\ZelvaneCAA\profil)",
    R"(dit "bonjour")",
    R"(")",
    R"("")",
    R"(a\"b)",
    R"(a\\"b)",
    R"(fin\\)",
    R"(fin espace\\)",
    R"(\\serveur\partage\fichier)",
    R"(\"début)",
    "   ",
    "日本語 のテキスト",
    "--app=http://127.0.0.1:47811/editor/?a=1&b=\"2\"",
};

}  // namespace

TEST(CiterArgumentWindows, QuotesOnlyWhatTheRulesRequire) {
    const struct {
        std::string argument;
        std::string attendu;
    } cas[] = {
        {"", R"("")"},
        {"simple", "simple"},
        {"--no-first-run", "--no-first-run"},
        {"avec espace", R"("avec espace")"},
        {"tab\tulation", "\"tab\tulation\""},
        // Backslashes not followed by a quote stay single, quoted or not.
        {R"(C:\dossier\)", R"(C:\dossier\)"},
        {R"(\\serveur\partage)", R"(\\serveur\partage)"},
        // ... except before the closing quote, where they are doubled.
        {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
        {R"(fin espace\\)", R"("fin espace\\\\")"},
        {R"(a"b)", R"("a\"b")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(a\\"b)", R"("a\\\\\"b")"},
        {R"(")", R"("\"")"},
        {"Jérôme Dupré", "\"Jérôme Dupré\""},
        {"日本語", "日本語"},
    };
    for (const auto& c : cas) EXPECT_EQ(citerArgumentWindows(c.argument), c.attendu) << c.argument;
}

TEST(CiterArgumentWindows, EveryArgumentIsReadBackUnchanged) {
    for (const std::string& argument : argumentsDifficiles) {
        const auto lus = lireLigneCommandeWindows("prog " + citerArgumentWindows(argument));
        ASSERT_EQ(lus.size(), 2u) << argument;
        EXPECT_EQ(lus[1], argument);
    }
}

TEST(LigneCommandeWindows, ProgramAndArgumentsAreReadBackInOrder) {
    const std::string programme = R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)";
    const auto lus = lireLigneCommandeWindows(ligneCommandeWindows(programme, argumentsDifficiles));
    std::vector<std::string> attendus = {programme};
    attendus.insert(attendus.end(), argumentsDifficiles.begin(), argumentsDifficiles.end());
    EXPECT_EQ(lus, attendus);

    EXPECT_EQ(ligneCommandeWindows(R"(C:\Windows\System32\rundll32.exe)",
                                   {"url.dll,FileProtocolHandler", "https://exemple.org/don?x=1&y=2"}),
              R"(C:\Windows\System32\rundll32.exe url.dll,FileProtocolHandler https://exemple.org/don?x=1&y=2)");
}

namespace {

using essai::DossierTemporaire;
using essai::ecrireScript;

// The started program writes its report and renames it into place when done; waits for it.
std::string attendreRapport(const fs::path& chemin) {
    essai::attendreFichier(chemin, std::chrono::seconds(20));
    return essai::lireFichier(chemin);
}

std::vector<std::string> separerNul(const std::string& texte) {
    std::vector<std::string> morceaux;
    std::size_t debut = 0;
    for (std::size_t fin; (fin = texte.find('\0', debut)) != std::string::npos; debut = fin + 1)
        morceaux.push_back(texte.substr(debut, fin - debut));
    return morceaux;
}

bool processusExiste(long long pid) { return fs::exists("/proc/" + std::to_string(pid)); }

}  // namespace

TEST(LancerProgramme, PassesEveryArgumentIntactAndConnectsNothingOfOurs) {
    DossierTemporaire dossier;
    const fs::path script = dossier.chemin() / "programme avec espace";
    // Reports its arguments, where its standard streams lead, and whether the descriptor
    // named by its first argument reached it.
    ecrireScript(script, R"(printf '%s\0' "$@" > "$0.arguments.tmp"
e=$(readlink /proc/$$/fd/0); s=$(readlink /proc/$$/fd/1); r=$(readlink /proc/$$/fd/2)
if [ -e "/proc/$$/fd/$1" ]; then h=transmis; else h=ferme; fi
printf '%s\n' "$e" "$s" "$r" "$h" > "$0.flux.tmp"
mv "$0.flux.tmp" "$0.flux"
mv "$0.arguments.tmp" "$0.arguments"
)");
    // A descriptor without close-on-exec, as our sockets and the journal are.
    const int temoin = fcntl(STDOUT_FILENO, F_DUPFD, 50);
    ASSERT_GE(temoin, 50);

    std::vector<std::string> arguments = {std::to_string(temoin)};
    arguments.insert(arguments.end(), argumentsDifficiles.begin(), argumentsDifficiles.end());
    const Demarrage demarrage = lancerProgramme(script.string(), arguments);
    close(temoin);
    ASSERT_TRUE(demarrage.reussi) << demarrage.erreur;
    EXPECT_GT(demarrage.processus, 0);

    EXPECT_EQ(separerNul(attendreRapport(script.string() + ".arguments")), arguments);
    EXPECT_EQ(attendreRapport(script.string() + ".flux"), "/dev/null\n/dev/null\n/dev/null\nferme\n");
}

TEST(LancerProgramme, ReapsTheChildOnceItEnds) {
    DossierTemporaire dossier;
    const fs::path script = dossier.chemin() / "bref";
    ecrireScript(script, "exit 3\n");
    const Demarrage demarrage = lancerProgramme(script.string(), {});
    ASSERT_TRUE(demarrage.reussi) << demarrage.erreur;
    // A child nobody waits for stays in the process table as a zombie.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (processusExiste(demarrage.processus) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(processusExiste(demarrage.processus));
}

TEST(LancerProgramme, ReportsWhyAProgramCannotStart) {
    DossierTemporaire dossier;
    fs::create_directory(dossier.chemin() / "un dossier");
    std::ofstream(dossier.chemin() / "non executable") << "#!/bin/sh\n";
    for (const char* nom : {"un dossier", "non executable", "absent"}) {
        const Demarrage demarrage = lancerProgramme((dossier.chemin() / nom).string(), {"x"});
        EXPECT_FALSE(demarrage.reussi) << nom;
        EXPECT_FALSE(demarrage.erreur.empty()) << nom;
    }
}

TEST(ChercherDansPath, TakesTheFirstAbsoluteFolderHoldingTheName) {
    DossierTemporaire dossier;
    const fs::path a = dossier.chemin() / "a", b = dossier.chemin() / "b b", relatif = dossier.chemin() / "rel";
    for (const fs::path& d : {a, b, relatif}) fs::create_directory(d);
    std::ofstream(b / "outil") << "";
    std::ofstream(b / "commun") << "";
    fs::create_directory(a / "commun");  // any kind of entry counts
    std::ofstream(relatif / "ici") << "";

    const fs::path ancien = fs::current_path();
    fs::current_path(dossier.chemin());
    const std::string path = ":rel:" + a.string() + ":" + b.string();
    const struct {
        const char* nom;
        std::optional<std::string> attendu;
    } cas[] = {
        {"outil", (b / "outil").string()},
        {"commun", (a / "commun").string()},
        {"ici", std::nullopt},  // only in a relative folder of the search path
        {"absent", std::nullopt},
    };
    for (const auto& c : cas) EXPECT_EQ(chercherDansPath(c.nom, path), c.attendu) << c.nom;
    EXPECT_EQ(chercherDansPath("outil", ""), std::nullopt);
    fs::current_path(ancien);
}
