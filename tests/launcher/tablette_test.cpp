// The tablet send handler, called in-process with a fake "powershell.exe" (a shell script) on
// the search path it is given, a work folder of its own and a short deadline.
#include "tablette.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "activite.hpp"
#include "journal.hpp"
#include "outils.hpp"
#include "serveur.hpp"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using essai::ecrireFichier;
using essai::lireFichier;

// The browser's connection, gone when the test says so.
class CanalEssai : public Canal {
public:
    explicit CanalEssai(std::function<bool()> parti) : parti_(std::move(parti)) {}
    // The predicate is asked again on each call, so a test can make the browser leave while the
    // handler is already waiting on PowerShell, as DelaiEtDepartDuNavigateurTerminentToutLArbre
    // does.
    bool clientParti() override { return parti_(); }
    // The streaming calls report failure, so the tests that go through envoyer can only get their
    // answer from the Reponse that the handler fills.
    bool commencerFlux(Reponse&) override { return false; }
    bool envoyerMorceau(std::string_view) override { return false; }
    void couperFlux() override {}

private:
    std::function<bool()> parti_;
};

// GoogleTest builds a new fixture for each TEST_F, so no test sees another's script, journal or
// work folder. Inside one test they are shared: a loop over cases reuses the same folders, and
// whatever one case leaves is there for the next.
class EnvoiTablette : public ::testing::Test {
protected:
    // Creates the search path folder but not the work folder. Several tests take the absence of
    // travail() as proof that a refused request wrote nothing, so creating it here would break
    // them.
    void SetUp() override {
        fs::create_directories(bin());
        ASSERT_TRUE(ouvrirJournal(racine_ / "journal.txt"));
        outils_.delai = 20s;
        // The blanks in the folder name are deliberate: the script path and the board path both
        // contain them, so an argument split at a blank shows up in the recorded command line.
        outils_.dossierTemporaire = [this] { return racine_ / "temp avec espace"; };
        // The search path is this one folder, so powershell.exe is either the script that the test
        // put there or not found at all.
        outils_.path = [this] { return bin().string(); };
    }
    fs::path bin() const { return racine_ / "bin"; }
    // The test works out the subfolder by itself instead of asking the handler, so a changed name
    // or place in the handler makes the file checks fail.
    fs::path travail() const { return racine_ / "temp avec espace" / "ZelvaneCAA"; }

    // The fake PowerShell: a shell script; "$9" is the board file.
    void powershell(const std::string& corps) { essai::ecrireScript(bin() / "powershell.exe", corps); }

    // Runs one send from start to finish on the calling thread: writes the body to its file, fills
    // a Requete, calls envoyerTablette directly and returns the reply. Router and server are not
    // involved, so the checks made by the route's guard are tested separately, through a real
    // connection.
    Reponse envoyer(
        const std::string& corps, http::verb methode = http::verb::post,
        const std::map<std::string, std::string>& entetes = {},
        std::function<bool()> navigateurParti = [] { return false; }) {
        Requete requete;
        requete.message.method(methode);
        for (const auto& [nom, valeur] : entetes) requete.message.set(nom, valeur);
        requete.chemin = "/envoyer-tablette";
        // As the server does: the body in a file of its own, outside the work folder here so
        // that a refusal is seen to write nothing there, removed once the handler returns.
        requete.fichierCorps = racine_ / "reçus" / ("corps-" + std::to_string(++recus_) + ".tmp");
        ecrireFichier(requete.fichierCorps, corps);
        requete.erreurCorps = erreurCorps_;
        CanalEssai canal(std::move(navigateurParti));
        // The request only points at this local channel, which is enough because the handler has
        // returned before the channel goes out of scope.
        requete.canal = &canal;
        Reponse reponse;
        envoyerTablette(requete, reponse, outils_);
        fs::remove(requete.fichierCorps);
        return reponse;
    }

    // The journal's messages, without their time stamps.
    std::string journal() const {
        const std::string texte = lireFichier(racine_ / "journal.txt");
        std::string messages;
        std::istringstream flux(texte);
        // A stamp has the shape "YYYY/MM/DD hh:mm:ss ", which is 20 characters with a slash at
        // index 4 and a blank at index 19. A line of that shape loses its first 20 characters.
        // Other lines are kept whole, since PowerShell's output may span several lines and only
        // the first carries a stamp. The length test comes first so that the two indexes exist.
        for (std::string ligne; std::getline(flux, ligne);)
            messages += (ligne.size() > 20 && ligne[4] == '/' && ligne[19] == ' ' ? ligne.substr(20) : ligne) + "\n";
        return messages;
    }

    // Must stay declared before racine_, which is initialised from it: members are initialised in
    // the order of their declaration.
    essai::DossierTemporaire dossier_;
    const fs::path racine_ = dossier_.chemin();
    OutilsEnvoi outils_;
    // Atomic because DeuxEnvoisSimultanesSeSuivent calls envoyer from two threads.
    std::atomic<int> recus_{0};
    std::string erreurCorps_;  // what the server could not write of the body
};

// The accent and the CRLF are there for the byte-for-byte comparison in FichiersEtLigneDeCommande:
// a converted encoding or line end would change the copy that the fake PowerShell saw.
const std::string tableauEssai = "{\"nom\":\"Goûter\",\r\n \"pages\":{}}";

// Follows the script's output through to the reply and the journal. A readable report wins over a
// non-zero exit status. Without one, the exit status, the unreadable report or the lack of output
// becomes the error text. The journal line holds "<nil>" or the error, then the raw output.
TEST_F(EnvoiTablette, CasDeReponse) {
    // Here "autorisee" comes before "envoye", while the expected reply has them the other way
    // round. The reply is therefore built anew from the parsed devices, not copied from the
    // script's output.
    const std::string rapportUn =
        R"({"appareils":[{"nom":"Galaxy Tab","stockage":true,"appli":true,"autorisee":true,"envoye":"direct"}]})";
    const std::string repondu =
        R"({"appareils":[{"nom":"Galaxy Tab","stockage":true,"appli":true,"envoye":"direct","autorisee":true}]})"
        "\n";
    // An empty journal field means that the journal is not compared for that case. In the CRLF
    // case the first line already contains {"appareils" as a decoy, so the search for the report
    // has to go past the first match. In the case after it, text behind the report makes the
    // report unreadable.
    const struct {
        std::string trace;
        std::string script;
        std::string corps;
        std::string journal;
    } cas[] = {
        {"the report alone", "echo '" + rapportUn + "'", repondu, "envoi tablette : <nil> " + rapportUn + "\n"},
        {"other lines first, CRLF line ends",
         "printf 'AVERTISSEMENT : {\"appareils\" ici\\r\\n%s\\r\\n' '" + rapportUn + "'", repondu,
         "envoi tablette : <nil> AVERTISSEMENT : {\"appareils\" ici\r\n" + rapportUn + "\r\n"},
        {"report followed by more output", "echo '" + rapportUn + "'; echo fin",
         "{\"erreur\":\"la recherche de tablette a échoué (rapport illisible)\"}\n",
         "envoi tablette : rapport illisible " + rapportUn + "\nfin\n"},
        {"a non-zero exit still reads the report", "echo '" + rapportUn + "'; exit 3", repondu,
         "envoi tablette : exit status 3 " + rapportUn + "\n"},
        {"exit code without report", "echo ennui; exit 3",
         "{\"erreur\":\"la recherche de tablette a échoué (exit status 3)\"}\n",
         "envoi tablette : exit status 3 ennui\n"},
        // What Wine's powershell.exe does: the script never ran, the tablet is not the cause.
        {"no output at all", "",
         "{\"erreur\":\"Windows PowerShell n'a pas exécuté le script d'envoi (aucune "
         "sortie)\",\"cause\":\"powershell\"}\n",
         "envoi tablette : Windows PowerShell n'a pas exécuté le script d'envoi (aucune sortie) \n"},
        {"a single device object", R"(printf '{"appareils":{"nom":"Tab","stockage":true}}')",
         R"({"appareils":[{"nom":"Tab","stockage":true,"appli":false,"envoye":"","autorisee":false}]})"
         "\n",
         "envoi tablette : <nil> {\"appareils\":{\"nom\":\"Tab\",\"stockage\":true}}\n"},
        {"a single object without a name", R"(echo '{"appareils":{"nom":"","stockage":true}}')", "{\"appareils\":[]}\n",
         ""},
        {"null list", R"(echo '{"appareils":null}')", "{\"appareils\":[]}\n", ""},
        {"empty list", R"(echo '{"appareils":[]}')", "{\"appareils\":[]}\n", ""},
        {"bare null", "echo null", "{\"appareils\":[]}\n", ""},
        {"other members ignored, names in any case, missing and wrong-typed members empty",
         R"(echo '{"version":2,"appareils":[{"NOM":"A","Stockage":true,"AutorISEE":true,"couleur":"x"},)"
         R"({"nom":42,"appli":"oui","envoye":false}]}')",
         R"({"appareils":[{"nom":"A","stockage":true,"appli":false,"envoye":"","autorisee":true},)"
         R"({"nom":"","stockage":false,"appli":false,"envoye":"","autorisee":false}]})"
         "\n",
         ""},
        {"names escaped for a page, \\u escapes of the script decoded",
         R"(echo '{"appareils":[{"nom":"<b>Tab & co</b>\u00e9\u2028\u2029","stockage":false}]}')",
         R"({"appareils":[{"nom":"\u003cb\u003eTab \u0026 co\u003c/b\u003eé\u2028\u2029","stockage":false,)"
         R"("appli":false,"envoye":"","autorisee":false}]})"
         "\n",
         ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.trace);
        powershell(c.script);
        // Opened anew for each case, because the comparison below is exact and expects the
        // messages of this case alone.
        ASSERT_TRUE(ouvrirJournal(racine_ / "journal.txt"));
        const Reponse reponse = envoyer(tableauEssai);
        // Failures of the send also come back as 200: the page tells them apart by the "erreur"
        // member of the JSON, not by the status.
        EXPECT_EQ(reponse.result_int(), 200u);
        EXPECT_EQ(reponse[http::field::content_type], "application/json; charset=utf-8");
        EXPECT_EQ(reponse.body(), c.corps);
        if (!c.journal.empty()) {
            EXPECT_EQ(journal(), c.journal);
        }
    }
}

TEST_F(EnvoiTablette, FichiersEtLigneDeCommande) {
    // Records its arguments and the board file as it found it.
    powershell("printf '%s\\n' \"$@\" > '" + (racine_ / "arguments.txt").string() + "'\ncat \"$9\" > '" +
               (racine_ / "vu.caa").string() + "'\necho '{\"appareils\":[]}'");
    // An older script is already in place, so the check below also shows that it is replaced whole
    // and not kept because a file of that name exists.
    ecrireFichier(travail() / "envoi-tablette.ps1", "ancienne version plus longue que rien");
    // The clock is read before and after the send because the board file's name carries the time
    // in seconds. The send may cross a second, so the name is checked against the range and not
    // against one value.
    const auto avant = secondesUnix();
    EXPECT_EQ(envoyer(tableauEssai).body(), "{\"appareils\":[]}\n");
    const auto apres = secondesUnix();

    // The file is the embedded script behind a UTF-8 byte order mark. Windows PowerShell reads a
    // script without one in the system's ANSI code page, which would garble accented text.
    EXPECT_EQ(lireFichier(travail() / "envoi-tablette.ps1"), "\xEF\xBB\xBF" + std::string(scriptEnvoi()));
    EXPECT_EQ(lireFichier(racine_ / "vu.caa"), tableauEssai);
    std::istringstream arguments(lireFichier(racine_ / "arguments.txt"));
    std::vector<std::string> lus;
    for (std::string ligne; std::getline(arguments, ligne);) lus.push_back(ligne);
    // Six fixed options, the script path, "-Source" and the board path make nine, which is why the
    // fake scripts find the board in "$9". Adding or moving an option would break each script that
    // reads it.
    ASSERT_EQ(lus.size(), 9u);
    const std::vector<std::string> fixes = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-STA",
                                            "-File"};
    EXPECT_EQ(std::vector<std::string>(lus.begin(), lus.begin() + 6), fixes);
    EXPECT_EQ(fs::path(lus[6]), travail() / "envoi-tablette.ps1");
    EXPECT_EQ(lus[7], "-Source");
    const std::string nom = fs::path(lus[8]).filename().string();
    EXPECT_EQ(fs::path(lus[8]).parent_path(), travail());
    ASSERT_TRUE(nom.starts_with("tableau-") && nom.ends_with(".caa")) << nom;
    // "tableau-" is 8 characters and ".caa" is 4, hence the 12: a name of 22 characters such as
    // tableau-1700000000.caa leaves the 10 digits from index 8. The ASSERT above guarantees this
    // shape before the digits are cut out.
    const auto secondes = std::stoll(nom.substr(8, nom.size() - 12));
    EXPECT_TRUE(secondes >= avant && secondes <= apres) << nom;
    // The board file is gone, the script stays.
    EXPECT_EQ(essai::nomsDans(travail()), std::vector<std::string>{"envoi-tablette.ps1"});
    EXPECT_EQ(scriptEnvoi().find("$PAQUET = 'org.zelvane.caa'") != std::string_view::npos, true);
}

TEST_F(EnvoiTablette, RefusAvantToutEcrit) {
    // The script leaves a file named "lance" as soon as it runs, so the absence of that file shows
    // that PowerShell was not started.
    powershell("touch '" + (racine_ / "lance").string() + "'; echo '{\"appareils\":[]}'");
    const struct {
        std::string trace;
        std::string corps;
    } cas[] = {
        {"empty body", ""},
        {"cut JSON", "{"},
        {"trailing garbage", "{} x"},
        {"white space only", " \n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.trace);
        const Reponse reponse = envoyer(c.corps);
        EXPECT_EQ(reponse.result_int(), 200u);
        EXPECT_EQ(reponse[http::field::content_type], "application/json; charset=utf-8");
        EXPECT_EQ(reponse.body(), "{\"erreur\":\"tableau invalide\"}\n");
        // This holds across the loop only because no case gets as far as creating the folder. A
        // valid board added to this table would make the later cases fail.
        EXPECT_FALSE(fs::exists(travail())) << "nothing written";
        EXPECT_FALSE(fs::exists(racine_ / "lance")) << "PowerShell not started";
    }
}

// The route's guard, which the server runs on the head before it reads the body: a refused
// request writes nothing, not even the body file, and starts nothing.
TEST_F(EnvoiTablette, RefusParLaGardeDeLaRouteAvantToutEcrit) {
    powershell("touch '" + (racine_ / "lance").string() + "'; echo '{\"appareils\":[]}'");
    Routeur routeur;
    ajouterEnvoiTablette(routeur, outils_);
    Serveur serveur;
    std::string erreur;
    // Port 0 lets the system pick a free one, which the connections read back from serveur.port().
    // Listening starts before the thread does, so the first connection cannot arrive too early.
    ASSERT_TRUE(serveur.ecouter("127.0.0.1", 0, erreur)) << erreur;
    // From here to the join only EXPECT is used: a failed ASSERT would return from the test and
    // destroy a thread that is still joinable, which ends the whole process.
    std::thread fil([&] { serveur.servir(routeur); });
    const std::map<std::string, std::string> autreSite{{"Origin", "https://exemple.org"}};
    const struct {
        std::string trace;
        http::verb methode;
        std::map<std::string, std::string> entetes;
        std::string corps;
        unsigned statut;
        std::string reponse;
    } cas[] = {
        {"GET", http::verb::get, {}, tableauEssai, 405, "POST attendu\n"},
        {"GET without a body", http::verb::get, {}, "", 405, "POST attendu\n"},
        {"PUT", http::verb::put, {}, tableauEssai, 405, "POST attendu\n"},
        {"another site's page", http::verb::post, autreSite, tableauEssai, 403, "origine refusée\n"},
        {"another site's page without a body", http::verb::post, autreSite, "", 403, "origine refusée\n"},
        {"an origin that only starts like ours",
         http::verb::post,
         {{"Origin", "http://127.0.0.1:47811.exemple.org"}},
         tableauEssai,
         403,
         "origine refusée\n"},
        {"empty origin", http::verb::post, {{"Origin", "null"}}, tableauEssai, 403, "origine refusée\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.trace);
        essai::Connexion connexion(serveur.port());
        const auto reponse = connexion.envoyer(c.methode, "/envoyer-tablette", c.entetes, c.corps);
        EXPECT_EQ(reponse.result_int(), c.statut);
        EXPECT_EQ(reponse[http::field::content_type], "text/plain; charset=utf-8");
        EXPECT_EQ(reponse.body(), c.reponse);
        EXPECT_FALSE(fs::exists(travail())) << "nothing written";
        EXPECT_FALSE(fs::exists(racine_ / "lance")) << "PowerShell not started";
    }
    {
        SCOPED_TRACE("from the launcher's page: the body file and the board file in the one work folder");
        essai::Connexion connexion(serveur.port());
        // Must come after the refusals, because it creates the work folder and the marker whose
        // absence they check. It also shows that the marker does appear when a request is
        // accepted. The accepted origin names port 47811 although the server listens on another
        // port here.
        const auto reponse = connexion.envoyer(http::verb::post, "/envoyer-tablette",
                                               {{"Origin", "http://127.0.0.1:47811"}}, tableauEssai);
        EXPECT_EQ(reponse.body(), "{\"appareils\":[]}\n");
        EXPECT_TRUE(fs::exists(racine_ / "lance"));
        EXPECT_EQ(essai::nomsDans(travail()), std::vector<std::string>{"envoi-tablette.ps1"});
    }
    // servir runs on the other thread, so the server has to be told to stop before the join, which
    // would otherwise wait for a loop that goes on.
    serveur.arreter();
    fil.join();
}

TEST_F(EnvoiTablette, ToutJsonPasseEtLesOriginesDuLanceurAussi) {
    powershell("echo '{\"appareils\":[]}'");
    // The board only has to be one JSON value: a bare number, a string, null with blanks around it
    // or an array goes through just as an object does.
    const struct {
        std::string corps;
        std::map<std::string, std::string> entetes;
    } cas[] = {
        {"42", {}},
        {"\"texte\"", {{"Origin", "http://127.0.0.1:47811"}}},
        {" null ", {{"Origin", "http://localhost:47811"}}},
        {"[1,{\"a\":[]}]", {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.corps);
        EXPECT_EQ(envoyer(c.corps, http::verb::post, c.entetes).body(), "{\"appareils\":[]}\n");
    }
}

// Strings and numbers longer than what the check holds at once (64 KiB) are still judged whole:
// what breaks the JSON lies before, across and after the points where they are cut.
TEST_F(EnvoiTablette, LonguesChainesEtLongsNombresJugesEnEntier) {
    powershell("echo '{\"appareils\":[]}'");
    // Adds whole copies of the pattern until the length is reached, so the last copy is not cut
    // and the result may be slightly longer. The 26-byte escape pattern, for instance, gives
    // 400010 bytes when asked for 400000.
    const auto repeter = [](const std::string& motif, std::size_t octets) {
        std::string texte;
        while (texte.size() < octets) texte += motif;
        return texte;
    };
    const std::string a = repeter("a", 300000);
    // `defaut` put `octets` bytes into a long string.
    const auto avec = [&](std::size_t octets, const std::string& defaut) {
        // The string keeps its 300000 letters whatever the position, so only the defect differs
        // between cases. Counted in pieces of 65536 bytes, position 1000 lies in the first, 150000
        // in the third, 200000 in the fourth and 290000 in the fifth and last.
        return "\"" + a.substr(0, octets) + defaut + a.substr(0, 300000 - octets) + "\"";
    };
    const struct {
        std::string trace;
        std::string corps;
        bool valide;
    } cas[] = {
        {"plain string", "\"" + a + "\"", true},
        {"unterminated", "\"" + a, false},
        {"escapes of every kind across the cuts", "\"" + repeter(R"(\u00e9\ud83d\ude00\"\\\/\n)", 400000) + "\"", true},
        {"two-, three- and four-byte UTF-8 across the cuts", "\"" + repeter("é€😀a", 400000) + "\"", true},
        {"a long key", "{\"" + a + "\":[1]}", true},
        {"a long key without its colon", "{\"" + a + "\" 1}", false},
        {"raw control character after the first cut", avec(150000, "\x01"), false},
        {"raw control character in the last piece", avec(290000, "\t"), false},
        {"raw control character before the first cut", avec(1000, "\n"), false},
        {"bad escape", avec(200000, R"(\x)"), false},
        {"bad unicode escape", avec(200000, R"(\u12G4)"), false},
        {"lone high surrogate", avec(200000, R"(\ud83d)"), false},
        {"lone low surrogate", avec(200000, R"(\ude00)"), false},
        {"invalid byte", avec(250000, "\xff"), false},
        {"UTF-8 sequence cut short", avec(200000, "\xc3"), false},
        {"overlong UTF-8", avec(200000, "\xc0\xaf"), false},
        {"plain bytes between a surrogate pair's halves", "\"\\ud83d" + a + "\\ude00\"", false},
        {"plain bytes inside a UTF-8 sequence", "\"\xe2\x82" + a + "\xac\"", false},
        {"plain bytes after an escape", "\"\\" + repeter("n", 300000) + "\"", true},
        {"plain bytes ending a unicode escape", "\"\\u00" + a + "\"", true},
        {"plain bytes cutting a unicode escape", "\"\\u0" + repeter("g", 300000) + "\"", false},
        {"delete byte, raw", "\"" + a + "\x7f" + a + "\"", true},
        {"high surrogates only, nowhere to cut", "\"" + repeter(R"(\ud83d)", 300000) + "\"", false},
        {"continuation bytes only, nowhere to cut", "\"" + repeter("\x80", 300000) + "\"", false},
        {"long number beyond a double's range", "[" + repeter("7", 300000) + "]", true},
        {"long number within a double's range", "[0." + repeter("0", 300000) + "7]", true},
        {"long fraction and exponent", "1." + repeter("5", 300000) + "e-" + repeter("3", 300000), true},
        {"leading zero", "0" + repeter("1", 300000), false},
        {"letter after the digits", repeter("1", 300000) + "x", false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.trace);
        // The reply alone tells the two outcomes apart: the empty device list can only come from
        // the fake script, so a valid board was really passed on to it.
        EXPECT_EQ(envoyer(c.corps).body(), c.valide ? "{\"appareils\":[]}\n" : "{\"erreur\":\"tableau invalide\"}\n");
    }
}

// Numbers are judged by their syntax alone, literals by their spelling, and runs of blanks
// however long: a board the page wrote as valid JSON goes.
TEST_F(EnvoiTablette, NombresLitterauxEtBlancsJugesParLaSyntaxe) {
    powershell("echo '{\"appareils\":[]}'");
    // The pattern holds the four characters that JSON counts as blanks. The 300000 bytes are well
    // above the 64 KiB that the check holds at once.
    const std::string blancs = [] {
        std::string texte;
        while (texte.size() < 300000) texte += " \t\r\n";
        return texte;
    }();
    // Numbers such as 1e999999 would fail if they were converted to a double, so these cases pin
    // down that only the spelling counts. "[1", blanks and "2]" must be refused: a check that
    // simply dropped the blanks would read [12]. The form feed is refused too, though C's isspace
    // accepts it.
    const struct {
        std::string trace;
        std::string corps;
        bool valide;
    } cas[] = {
        {"exponent beyond a double's range", "1e999999", true},
        {"negative, beyond a double's range", "[-1e400]", true},
        {"400 nines", std::string(400, '9'), true},
        {"tiny beyond a double's range", "{\"x\":-0.5E-999999}", true},
        {"every part of a number", "[-0,0.0e-0,1E+2,10,-12.5e3]", true},
        {"minus alone", "[-]", false},
        {"leading zero", "01", false},
        {"negative leading zero", "-01", false},
        {"point without digits", "[1.]", false},
        {"point first", ".5", false},
        {"exponent without digits", "1e", false},
        {"exponent sign without digits", "[1e+]", false},
        {"plus sign", "+1", false},
        {"two minus signs", "--1", false},
        {"two numbers run together", "1-2", false},
        {"two numbers apart", "[1 2]", false},
        {"hexadecimal", "0x10", false},
        {"number then literal", "[1true]", false},
        {"literals", "[true,false,null]", true},
        {"literal cut short", "[tru]", false},
        {"literal too long", "nulll", false},
        {"literals run together", "[truefalse]", false},
        {"literal in capitals", "True", false},
        {"literals apart", "[true false]", false},
        {"empty containers", "[[],{},[ ],{ \n }]", true},
        {"mismatched brackets", "[}", false},
        {"container as a key", "{[]:1}", false},
        {"unclosed", "[[]", false},
        {"blanks after the value", "{}" + blancs, true},
        {"blanks everywhere", blancs + "[1," + blancs + "2" + blancs + "]" + blancs, true},
        {"blanks inside an empty container", "[" + blancs + "]", true},
        {"blanks between two numbers", "[1" + blancs + "2]", false},
        {"blanks between two values", "{}" + blancs + "{}", false},
        {"letter after the blanks", "{}" + blancs + "x", false},
        {"form feed after the blanks", "{}" + blancs + "\f", false},
        {"blanks alone", blancs, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.trace);
        EXPECT_EQ(envoyer(c.corps).body(), c.valide ? "{\"appareils\":[]}\n" : "{\"erreur\":\"tableau invalide\"}\n");
    }
}

// The check holds neither a run of blanks nor a run of values without strings whole: each case
// is judged in a child process whose address space is bounded well below what it weighs.
TEST_F(EnvoiTablette, LongsTableauxSansChainesEnMemoireBornee) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory fills any bound on the address space";
#else
    powershell("echo '{\"appareils\":[]}'");
    // Each body is the opening, then the pattern repeated up to 96 MiB, then an ending that closes
    // the JSON, so all three are valid and a refusal is a failure.
    const struct {
        std::string trace;
        std::string debut, motif, fin;
    } cas[] = {
        {"blanks after the value", "{}", " ", ""},
        {"literals", "[", "true,", "null]"},
        {"empty arrays", "[", "[],", "{}]"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.trace);
        std::string corps = c.debut;
        // The 96 MiB are more than the 64 MiB that the child may add, so a check that loaded the
        // body file whole could not succeed. This string itself is inherited through the fork and
        // already counted in the child's starting size.
        corps.reserve(96 * 1024 * 1024 + c.fin.size());
        while (corps.size() < 96 * 1024 * 1024) corps += c.motif;
        corps += c.fin;
        // The limit is set in a child so that it ends with the child, and running out of memory
        // there does not disturb the test process.
        const pid_t enfant = fork();
        ASSERT_GE(enfant, 0);
        if (enfant == 0) {
            // The address space now, plus 64 MiB for the check.
            const std::string statut = lireFichier("/proc/self/status");
            // "VmSize:" is 7 characters long, and stoul skips the blanks before the figure, which
            // is in kB. The 64 * 1024 is therefore 64 MiB in kB, and the last factor turns the sum
            // into bytes: 200000 kB gives (200000 + 65536) * 1024 = 271908864.
            const rlimit limite{(std::stoul(statut.substr(statut.find("VmSize:") + 7)) + 64 * 1024) * 1024,
                                RLIM_INFINITY};
            setrlimit(RLIMIT_AS, &limite);
            // Nothing may leave the child but its status: not even the test framework's report.
            int code = 2;  // out of memory, or any other exception
            try {
                // A failed allocation throws, which leaves code at 2, so the parent can tell a
                // board wrongly refused (1) from a check that needed too much memory (2).
                code = envoyer(corps).body() == "{\"appareils\":[]}\n" ? 0 : 1;
            } catch (...) {
            }
            // _exit and not exit or return: the child must not run the remaining tests or the exit
            // handlers, nor flush the output buffers copied from the parent, which would print
            // their content twice.
            _exit(code);
        }
        int etat = 0;
        ASSERT_EQ(waitpid(enfant, &etat, 0), enfant);
        // The exit code below means something only if the child ended by itself, so a death by
        // signal is reported here with the raw status.
        EXPECT_TRUE(WIFEXITED(etat)) << "status " << etat;
        EXPECT_EQ(WEXITSTATUS(etat), 0) << "1: refused, 2: out of memory";
    }
#endif
}

TEST_F(EnvoiTablette, EcritureImpossiblePuisEnvoiSuivant) {
    powershell("touch '" + (racine_ / "lance").string() + "'; echo '{\"appareils\":[]}'");
    {
        SCOPED_TRACE("a file where the work folder should be");
        // A plain file under the folder's name makes it impossible to create the folder or to
        // write in it, whatever the rights of the user running the tests.
        ecrireFichier(travail(), "pas un dossier");
        const std::string corps = envoyer(tableauEssai).body();
        // The script is written first, and nothing runs without it.
        const std::string debut = "{\"erreur\":\"écriture impossible : " + (travail() / "envoi-tablette.ps1").string();
        // Only the start and the end are compared, because the text between them is the system's
        // own error message.
        EXPECT_TRUE(corps.starts_with(debut)) << corps;
        EXPECT_TRUE(corps.ends_with("\"}\n")) << corps;
        EXPECT_FALSE(fs::exists(racine_ / "lance"));
        // The lock was released.
        fs::remove(travail());
        // Sends wait for one another, so a lock still held by the failed one would leave this call
        // hanging instead of returning the list.
        EXPECT_EQ(envoyer(tableauEssai).body(), "{\"appareils\":[]}\n");
    }
    {
        SCOPED_TRACE("the server could not write the body");
        // The successful send just above left the marker, which would make the check below fail.
        fs::remove(racine_ / "lance");
        erreurCorps_ = "/tmp/corps-1.tmp : No space left on device";
        // Even a readable part of the body is not taken for the board.
        EXPECT_EQ(envoyer("{}").body(),
                  "{\"erreur\":\"écriture impossible : /tmp/corps-1.tmp : No space left on device\"}\n");
        EXPECT_FALSE(fs::exists(racine_ / "lance"));
        erreurCorps_.clear();
        EXPECT_EQ(envoyer(tableauEssai).body(), "{\"appareils\":[]}\n");
    }
}

// A disk that fills up while the script is written: running the part that made it would be unsafe.
TEST_F(EnvoiTablette, ScriptEcritEnPartieRienNeSeLance) {
    powershell("touch '" + (racine_ / "lance").string() + "'; echo '{\"appareils\":[]}'");
    // If the script were no longer than the limit set below, it would be written whole and the
    // test would prove nothing.
    ASSERT_GT(scriptEnvoi().size(), 2048u);
    ecrireFichier(travail() / "envoi-tablette.ps1", "ancienne version");
    rlimit avant{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &avant), 0);
    // Past the limit a write fails with EFBIG instead of ending the process.
    const auto signalAvant = std::signal(SIGXFSZ, SIG_IGN);
    // Copied from the current limits so that only the soft one changes. With the hard limit
    // untouched, the old value can be restored without special rights.
    rlimit limite = avant;
    limite.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
    // The body is only a few dozen bytes, so its own file stays far below 2048 and it is the
    // script that meets the limit.
    const std::string corps = envoyer(tableauEssai).body();
    // Restored before the first check, because the limit holds for the whole process, including
    // what the test framework may write to a file.
    setrlimit(RLIMIT_FSIZE, &avant);
    std::signal(SIGXFSZ, signalAvant);

    const std::string debut = "{\"erreur\":\"écriture impossible : " + (travail() / "envoi-tablette.ps1").string();
    EXPECT_TRUE(corps.starts_with(debut)) << corps;
    EXPECT_FALSE(fs::exists(racine_ / "lance")) << "PowerShell not started";
    // The older script is expected to be gone as well: after a failed write, nothing that could be
    // run by mistake may stay under that name.
    EXPECT_EQ(essai::nomsDans(travail()), std::vector<std::string>{}) << "no cut script, no board file left";
    EXPECT_EQ(envoyer(tableauEssai).body(), "{\"appareils\":[]}\n");
}

// The computer cannot run the send at all: the reply says so and names PowerShell as the cause,
// so that the page does not send the user to the cable and the tablet.
TEST_F(EnvoiTablette, PowershellNePeutPasDemarrer) {
    // The order matters: the first case needs the search path folder still empty, and the second
    // leaves a powershell.exe in it.
    const struct {
        std::string trace;
        std::function<void()> preparer;
        std::string cause;
    } cas[] = {
        {"not on the search path", [] {}, "powershell.exe introuvable"},
        {"found but not executable",
         [this] {
             ecrireFichier(bin() / "powershell.exe", "echo '{\"appareils\":[]}'");
             fs::permissions(bin() / "powershell.exe", fs::perms::owner_read | fs::perms::owner_write);
         },
         "Permission denied"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.trace);
        c.preparer();
        ASSERT_TRUE(ouvrirJournal(racine_ / "journal.txt"));
        const std::string texte = "Windows PowerShell n'a pas pu être lancé (" + c.cause + ")";
        EXPECT_EQ(envoyer(tableauEssai).body(), "{\"erreur\":\"" + texte + "\",\"cause\":\"powershell\"}\n");
        // The blank before the line end is the separator between the error and the output, which
        // is empty because nothing ran.
        EXPECT_EQ(journal(), "envoi tablette : " + texte + " \n");
    }
}

// What PowerShell started holds the output pipe too: the whole tree must go, and the output
// written before the end still counts.
TEST_F(EnvoiTablette, DelaiEtDepartDuNavigateurTerminentToutLArbre) {
    const fs::path pids = racine_ / "pids.txt";
    // The script notes its own process number and that of its background sleep, then waits for it.
    // The numbers go to a temporary name first and are then renamed, so the test, which watches
    // for the file, cannot find it half written.
    powershell("echo 'recherche en cours'\nsleep 60 &\necho $$ $! > '" + pids.string() + ".tmp'; mv '" + pids.string() +
               ".tmp' '" + pids.string() + "'\nwait");
    const struct {
        std::string trace;
        std::chrono::milliseconds delai;
        bool navigateurParti;
    } cas[] = {
        {"deadline", 500ms, false},
        {"browser gone", 20s, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.trace);
        // Left over from the case before, this file would make the browser seem gone before the
        // new script had started.
        fs::remove(pids);
        outils_.delai = c.delai;
        ASSERT_TRUE(ouvrirJournal(racine_ / "journal.txt"));
        // The browser goes away once the script has started.
        const auto parti = [&] { return c.navigateurParti && fs::exists(pids); };
        const auto debut = std::chrono::steady_clock::now();
        const Reponse reponse = envoyer(tableauEssai, http::verb::post, {}, parti);
        // The 15 s are chosen against two other times. A surviving sleep would hold the output
        // pipe for 60 s, and in the browser case the deadline is 20 s, so only noticing the
        // departure can end the send in time.
        EXPECT_LT(std::chrono::steady_clock::now() - debut, 15s);
        EXPECT_EQ(reponse.body(), "{\"erreur\":\"la recherche de tablette a échoué (exit status 1)\"}\n");
        // The line printed before the end must be in the journal, and both ways of stopping report
        // the same exit status 1.
        EXPECT_EQ(journal(), "envoi tablette : exit status 1 recherche en cours\n");
        std::istringstream lus(lireFichier(pids));
        int script = 0, sommeil = 0;
        lus >> script >> sommeil;
        // Both processes are checked, since ending the script alone would leave its sleep running.
        // The short wait allows for the time that the system takes to clear an ended process.
        EXPECT_TRUE(essai::attendreFinProcessus(script, 5s)) << script;
        EXPECT_TRUE(essai::attendreFinProcessus(sommeil, 5s)) << sommeil;
        EXPECT_EQ(std::distance(fs::directory_iterator(travail()), fs::directory_iterator()), 1);
    }
}

TEST_F(EnvoiTablette, DeuxEnvoisSimultanesSeSuivent) {
    const fs::path trace = racine_ / "trace.txt";
    // Each run notes its start and end and the board it was given, and takes a moment.
    powershell("echo \"debut $(cat \"$9\")\" >> '" + trace.string() + "'\nsleep 0.5\necho \"fin $(cat \"$9\")\" >> '" +
               trace.string() + "'\necho '{\"appareils\":[]}'");
    // Each thread writes its own element and the test reads them only after both joins, so they
    // need no lock.
    std::string reponses[2];
    std::thread premier([&] { reponses[0] = envoyer("[1]").body(); });
    // The head start puts "[1]" first, and the script's pause of half a second means that the
    // second send arrives while the first is still running.
    std::this_thread::sleep_for(100ms);
    std::thread second([&] { reponses[1] = envoyer("[2]").body(); });
    premier.join();
    second.join();
    EXPECT_EQ(reponses[0], "{\"appareils\":[]}\n");
    EXPECT_EQ(reponses[1], "{\"appareils\":[]}\n");
    // Each run reads its board at both ends, so the trace shows more than the order: a second send
    // that replaced or removed the first one's board would change the "fin" line.
    EXPECT_EQ(lireFichier(trace), "debut [1]\nfin [1]\ndebut [2]\nfin [2]\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(travail()), fs::directory_iterator()), 1);
}

TEST(RapportEnvoi, LectureDirecte) {
    // nullopt stands for an unreadable report, an empty vector for a readable one without devices;
    // the handler turns the first into an error and the second into an empty list. A second
    // "Appareils" in another case replaces the first, and elements that are not objects still
    // count, as devices with empty fields.
    const struct {
        std::string sortie;
        std::optional<std::vector<appareil>> attendu;
    } cas[] = {
        {"", std::nullopt},
        {"   \r\n", std::nullopt},
        {"{\"appareils\":[]} {", std::nullopt},
        {"[1]", std::nullopt},
        {"{\"APPAREILS\":[{\"nom\":\"x\"}]}", std::vector<appareil>{{"x", false, false, "", false}}},
        {"{\"appareils\":[{\"nom\":\"a\"}],\"Appareils\":[]}", std::vector<appareil>{}},
        {"{\"appareils\":[null,3]}", std::vector<appareil>(2)},
        {"{\"appareils\":\"Tab\"}", std::vector<appareil>{}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.sortie);
        EXPECT_EQ(lireRapport(c.sortie), c.attendu);
    }
}

}  // namespace
}  // namespace zelvane
