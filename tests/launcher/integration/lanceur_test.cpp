// The real launcher, started with -sans-navigateur on port 47811, seen from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <thread>

#include <sys/resource.h>

#include "outils.hpp"

namespace essai {
namespace {

using namespace std::chrono_literals;

// Bodies served by the launcher are compared with these source files, so the expected content
// follows the site when it is edited.
const fs::path dossierWeb = DOSSIER_WEB_SOURCE;
// May be empty, depending on how the build was configured; OuvrirDonSelonLOrigine expects a
// different answer in that case.
const std::string lienDonConfigure = LIEN_DON_CONFIGURE;

// A launcher in a folder of its own: LOCALAPPDATA below it, and a PATH holding only fake
// programs that write down how they were called.
class Lanceur : public ::testing::Test {
protected:
    // The fakes and the old journal must be in place before the launcher starts. Each fake appends
    // its arguments one per line, so a missing text file means that program was not called.
    void SetUp() override {
        ASSERT_TRUE(attendrePortLibre(portLanceur, 5s)) << "le port 47811 est déjà pris";
        ecrireScript(bin() / "xdg-open", "printf '%s\\n' \"$@\" >> '" + (racine() / "xdg-open.txt").string() + "'");
        ecrireScript(bin() / "chromium", "printf '%s\\n' \"$@\" >> '" + (racine() / "chromium.txt").string() + "'");
        // Left over from an earlier run: the start must begin an empty journal.
        ecrireFichier(journal(), "2020/01/01 00:00:00 ancienne ligne\n");
        lanceur_ = demarrer({EXE_LANCEUR, "-sans-navigateur"});
        ASSERT_TRUE(attendrePort(portLanceur, 10s)) << lireFichier(racine() / "erreurs.txt");
    }

    fs::path racine() const { return dossier_.chemin(); }
    fs::path bin() const { return racine() / "bin"; }
    fs::path journal() const { return racine() / "donnees" / "ZelvaneCAA" / "journal.txt"; }
    // Shared by every launcher a test starts through demarrer, so a second instance writes to the
    // same journal as the first and finds the same fake browsers.
    std::map<std::string, std::string> environnement() const {
        return {{"LOCALAPPDATA", (racine() / "donnees").string()}, {"PATH", bin().string()}};
    }
    // The suffix keeps the output of a second launcher, such as "erreurs-second.txt", apart from
    // that of the first one, which is still running.
    std::unique_ptr<Processus> demarrer(const std::vector<std::string>& commande, const std::string& nom = "") {
        return std::make_unique<Processus>(commande, environnement(), racine() / ("sortie" + nom + ".txt"),
                                           racine() / ("erreurs" + nom + ".txt"));
    }

    // Declared before lanceur_ so that it is destroyed after it: the folder outlives the process
    // that uses it.
    DossierTemporaire dossier_;
    std::unique_ptr<Processus> lanceur_;
};

// One request and what must come back. An empty optional leaves a field unchecked, whereas an
// empty string is a real expectation: "" for location requires that there be no such header.
struct CasRoute {
    http::verb methode;
    std::string cible;
    std::map<std::string, std::string> entetes;
    std::optional<unsigned> statut;       // nothing: not settled by this table
    std::optional<std::string> location;  // "" : no Location header
    std::optional<std::string> type;
    std::optional<std::string> corps;
    std::optional<std::string> lignePage;  // the journal line expected, or none at all
    bool sansCache;
    std::optional<std::string> plage;  // expected Content-Range
};

// SetUp left a line from 2020 in the journal, so a launcher that merely appended would show two
// messages here.
TEST_F(Lanceur, DemarreUnJournalVide) {
    EXPECT_EQ(messagesJournal(journal()), std::vector<std::string>{"démarrage Zelvane CAA"});
}

TEST_F(Lanceur, RoutesEnTetesCorpsEtJournal) {
    const std::string editeur = lireFichier(dossierWeb / "editor" / "index.html");
    const std::string lecteur = lireFichier(dossierWeb / "player" / "index.html");
    const std::string script = lireFichier(dossierWeb / "player" / "player.js");
    const std::string style = lireFichier(dossierWeb / "player" / "player.css");
    const std::string icone = lireFichier(fs::path(DOSSIER_WEB_SOURCE).parent_path() / "launcher/icone/zelvane.ico");
    const std::string taille = std::to_string(script.size());
    // The range rows below cut out bytes 0-99 and ask for 20-29, which needs a script longer than
    // that.
    ASSERT_GT(script.size(), 100u);
    const auto G = http::verb::get;
    const auto P = http::verb::post;
    const std::string html = "text/html; charset=utf-8";
    const std::string texte = "text/plain; charset=utf-8";
    const std::string introuvable = "404 page not found\n";

    const std::vector<CasRoute> cas = {
        // clang-format off
        {G, "/", {}, 302, "/editor/index.html", html, std::nullopt, "page /", true, {}},
        {G, "/?x=1", {}, 302, "/editor/index.html", html, std::nullopt, "page /", true, {}},
        {G, "/editor/index.html", {}, 301, "./", {}, {}, "page /editor/index.html", true, {}},
        {G, "/editor/index.html?onglet=2", {}, 301, "./?onglet=2", {}, {}, "page /editor/index.html", true, {}},
        {G, "/editor/", {}, 200, "", html, editeur, "page /editor/", true, {}},
        {P, "/editor/", {}, 200, "", html, editeur, "page /editor/", true, {}},
        {G, "/%65ditor/", {}, 200, "", html, editeur, "page /editor/", true, {}},
        {G, "/editor", {}, 301, "editor/", {}, {}, "page /editor", true, {}},
        {G, "/editor?a=b", {}, 301, "editor/?a=b", {}, {}, "page /editor", true, {}},
        {G, "/player/", {}, 200, "", html, lecteur, "page /player/", true, {}},
        {G, "/player/player.js?v=7", {}, 200, "", "text/javascript; charset=utf-8", script, "page /player/player.js",
         true, {}},
        {G, "/player/player.css", {}, 200, "", "text/css; charset=utf-8", style, "page /player/player.css", true, {}},
        {G, "/player/player.js/", {}, 301, "../player.js", {}, {}, "page /player/player.js/", true, {}},
        {G, "/Editor/", {}, 404, "", texte, introuvable, "page /Editor/", true, {}},
        {G, "/editor/Editor.js", {}, 404, "", texte, introuvable, "page /editor/Editor.js", true, {}},
        {G, "/ping/", {}, 404, "", texte, introuvable, "page /ping/", true, {}},
        {G, "/ouvrir-don/", {}, 404, "", texte, introuvable, "page /ouvrir-don/", true, {}},
        {G, "/a%0Ab", {}, 404, "", texte, introuvable, "page /a%0Ab", true, {}},
        // Byte ranges.
        {G, "/player/player.js", {{"Range", "bytes=0-99"}}, 206, "", {}, script.substr(0, 100),
         "page /player/player.js", true, "bytes 0-99/" + taille},
        {G, "/player/player.js", {{"Range", "bytes=-10"}}, 206, "", {}, script.substr(script.size() - 10),
         "page /player/player.js", true, "bytes " + std::to_string(script.size() - 10) + "-" +
                                              std::to_string(script.size() - 1) + "/" + taille},
        {G, "/player/player.js", {{"Range", "bytes=" + taille + "-"}}, 416, "", texte, {}, "page /player/player.js",
         true, "bytes */" + taille},
        {G, "/player/player.js", {{"Range", "bytes=0-9,20-29"}}, 200, "", {}, script, "page /player/player.js", true,
         {}},
        {G, "/player/player.js", {{"Range", "bytes=0-9"}, {"If-Range", "\"x\""}}, 200, "", {}, script,
         "page /player/player.js", true, {}},
        // The heartbeat: any method, no journal line.
        {G, "/ping", {}, 204, "", {}, "", {}, false, {}},
        {P, "/ping", {}, 204, "", {}, "", {}, false, {}},
        // The router's own redirects come before any handler.
        {G, "//editor/./a/../", {}, 301, "/editor/", {}, {}, {}, false, {}},
        {G, "/editor//editor.js?x=1", {}, 301, "/editor/editor.js?x=1", {}, {}, {}, false, {}},
        {G, "/editor/%2e%2e/player/", {}, 301, "/player/", {}, {}, {}, false, {}},
        {G, "/arasaac-api", {}, 301, "/arasaac-api/", {}, {}, {}, false, {}},
        {G, "/arasaac-img?id=5", {}, 301, "/arasaac-img/?id=5", {}, {}, {}, false, {}},
        {G, "/%zz", {}, 400, "", texte, "chemin invalide\n", {}, false, {}},
        // Routes of their own, outside the site.
        {G, "/favicon.ico", {}, 200, "", "image/x-icon", icone, {}, false, {}},
        {G, "/ouvrir-don", {}, 405, "", texte, "POST attendu\n", {}, false, {}},
        {G, "/arasaac-api/pictograms/fr/search/chat", {}, {}, "", {}, {}, {}, false, {}},
        {G, "/arasaac-img/pictograms/2349", {}, {}, "", {}, {}, {}, false, {}},
        {P, "/envoyer-tablette", {}, 200, "", "application/json; charset=utf-8", "{\"erreur\":\"tableau invalide\"}\n",
         {}, false, {}},
        // clang-format on
    };
    // The journal is read before and after each request, without waiting, so the launcher must
    // have written its line by the time the answer arrives.
    for (const CasRoute& c : cas) {
        SCOPED_TRACE(std::string(http::to_string(c.methode)) + " " + c.cible);
        const auto avant = messagesJournal(journal());
        const ReponseHttp reponse = demander(c.methode, c.cible, c.entetes);
        // The two picture service rows settle no status; they still check the common headers, the
        // absence of a redirect and the silence of the journal.
        if (c.statut) {
            EXPECT_EQ(reponse.result_int(), *c.statut);
        }
        if (c.location) {
            EXPECT_EQ(entete(reponse, http::field::location), *c.location);
        }
        if (c.type) {
            EXPECT_EQ(entete(reponse, http::field::content_type), *c.type);
        }
        if (c.corps) {
            EXPECT_EQ(reponse.body(), *c.corps);
        }
        if (c.plage) {
            EXPECT_EQ(entete(reponse, http::field::content_range), *c.plage);
        }
        EXPECT_EQ(entete(reponse, http::field::cache_control), c.sansCache ? "no-cache" : "");
        // No page may be framed by another site (a page's own policy stands beside that one), no content type guessed.
        EXPECT_EQ(entete(reponse, "X-Frame-Options"), "DENY");
        // The header can appear several times in one answer, so all its values are searched and
        // one exact match is enough.
        const auto politiques = reponse.equal_range("Content-Security-Policy");
        EXPECT_TRUE(std::any_of(politiques.first, politiques.second,
                                [](const auto& champ) { return champ.value() == "frame-ancestors 'none'"; }));
        EXPECT_EQ(entete(reponse, "X-Content-Type-Options"), "nosniff");
        // Without a date or a tag the browser has nothing to revalidate with, and an If-Range
        // condition cannot match: that is why the If-Range row above expects the whole file with
        // 200.
        EXPECT_FALSE(aEntete(reponse, http::field::last_modified));
        EXPECT_FALSE(aEntete(reponse, http::field::etag));
        // Files are served with ranges; the tablet send answers JSON.
        if ((reponse.result_int() == 200 || reponse.result_int() == 206) && c.cible != "/envoyer-tablette") {
            EXPECT_EQ(entete(reponse, http::field::accept_ranges), "bytes");
            EXPECT_EQ(entete(reponse, http::field::content_length), std::to_string(reponse.body().size()));
        }
        auto apres = messagesJournal(journal());
        // Guards the subtraction below: if the journal had shrunk, the start iterator would lie
        // past the end.
        ASSERT_GE(apres.size(), avant.size());
        const std::vector<std::string> nouvelles(apres.begin() + static_cast<long>(avant.size()), apres.end());
        // Compares the whole list, so a duplicate line fails just as a missing one does.
        EXPECT_EQ(nouvelles, c.lignePage ? std::vector<std::string>{*c.lignePage} : std::vector<std::string>{});
    }
}

TEST_F(Lanceur, HeadDonneLesEnTetesSansCorps) {
    const std::string editeur = lireFichier(dossierWeb / "editor" / "index.html");
    Connexion connexion;
    // The length announced must be the one a GET would give, though no body follows.
    const ReponseHttp tete = connexion.envoyer(http::verb::head, "/editor/");
    EXPECT_EQ(tete.result_int(), 200);
    EXPECT_EQ(entete(tete, http::field::content_length), std::to_string(editeur.size()));
    EXPECT_EQ(entete(tete, http::field::content_type), "text/html; charset=utf-8");
    // The next answer on the same connection must not be mistaken for a body.
    const ReponseHttp suite = connexion.envoyer(http::verb::get, "/ping");
    EXPECT_EQ(suite.result_int(), 204);
}

// The five paths give a page, an empty 204, a 404, a 301 and a script. All go through one
// connection, so an answer with wrong framing would also spoil the next one.
TEST_F(Lanceur, GardeLaConnexionOuverte) {
    Connexion connexion;
    for (const char* cible : {"/editor/", "/ping", "/Editor/", "/editor", "/player/player.js"}) {
        const ReponseHttp reponse = connexion.envoyer(http::verb::get, cible);
        EXPECT_TRUE(reponse.keep_alive()) << cible;
    }
}

TEST_F(Lanceur, UneConnexionLenteNeRetientPasLesAutres) {
    Connexion lente;
    // The blank line that ends the head is held back, so the launcher is left waiting in the
    // middle of a request while another client asks for /ping.
    boost::asio::write(lente.socket(),
                       boost::asio::buffer(std::string("GET /editor/ HTTP/1.1\r\nHost: 127.0.0.1:47811\r\n")));
    EXPECT_EQ(demander(http::verb::get, "/ping").result_int(), 204);
    // Completes the head; the slow client must then get its page as usual.
    boost::asio::write(lente.socket(), boost::asio::buffer(std::string("\r\n")));
    http::response<http::string_body> reponse;
    boost::beast::flat_buffer tampon;
    http::read(lente.socket(), tampon, reponse);
    EXPECT_EQ(reponse.result_int(), 200);
}

TEST_F(Lanceur, RequeteIllisibleRefuseeSansGenerLesAutres) {
    // A header line without a colon, then bytes that form no request line. After either, the
    // launcher cannot tell where a next request would begin, so it must answer 400 and not keep
    // the connection.
    for (const char* brut : {"GET /editor/ HTTP/1.1\r\nHost sans deux-points\r\n\r\n", "\x01\x02\r\n\r\n"}) {
        SCOPED_TRACE(brut);
        Connexion connexion;
        boost::asio::write(connexion.socket(), boost::asio::buffer(std::string(brut)));
        http::response<http::string_body> reponse;
        boost::beast::flat_buffer tampon;
        http::read(connexion.socket(), tampon, reponse);
        EXPECT_EQ(reponse.result_int(), 400);
        EXPECT_EQ(reponse.body(), "requête invalide\n");
        EXPECT_FALSE(reponse.keep_alive());
    }
    EXPECT_EQ(demander(http::verb::get, "/ping").result_int(), 204);
}

// DNS rebinding: a page of another site whose name now resolves to 127.0.0.1.
TEST_F(Lanceur, UnHoteEtrangerEstRefuseSansTraceNiEffet) {
    // POST without an Origin would be accepted by /ouvrir-don, so a 403 there shows that the host
    // is checked before the route runs.
    for (const char* cible : {"/editor/", "/ping", "/", "/ouvrir-don"}) {
        // The host must match in full, port included: the bare address is refused, and so is a
        // longer name that merely begins with it.
        for (const char* hote : {"evil.example:47811", "127.0.0.1", "127.0.0.1.nip.io:47811"}) {
            SCOPED_TRACE(std::string(cible) + " " + hote);
            const ReponseHttp reponse = demander(http::verb::post, cible, {{"Host", hote}});
            EXPECT_EQ(reponse.result_int(), 403);
            EXPECT_EQ(reponse.body(), "hôte refusé\n");
            EXPECT_EQ(entete(reponse, "X-Frame-Options"), "DENY");
        }
    }
    // A missing Host is a malformed HTTP/1.1 request, hence 400 and not the 403 given to a foreign
    // one.
    const auto sansHote = demanderBrut("GET /editor/ HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(sansHote);
    EXPECT_EQ(sansHote->result_int(), 400);
    // Host names ignore case. This is the one accepted page, so its line must be the only one
    // after the start in the journal; the refused requests above left none.
    EXPECT_EQ(demander(http::verb::get, "/editor/", {{"Host", "LOCALHOST:47811"}}).result_int(), 200);
    EXPECT_EQ(messagesJournal(journal()), (std::vector<std::string>{"démarrage Zelvane CAA", "page /editor/"}));
}

TEST_F(Lanceur, LimitesDeCorpsParRouteSansReserverCeQuiEstAnnonce) {
    // For /ping, 100 bytes pass and 20,000 do not. The tablet route allows up to 200 MiB, which is
    // 209,715,200 bytes; the last row announces one byte more and sends no body, so the refusal
    // must rest on the announced length alone.
    const struct {
        std::string tete;
        std::string corps;
        unsigned statut;
    } cas[] = {
        {"POST /ping HTTP/1.1\r\n" + ligneHote, std::string(20'000, 'p'), 413},
        {"POST /editor/ HTTP/1.1\r\n" + ligneHote, std::string(20'000, 'p'), 413},
        {"POST /ouvrir-don HTTP/1.1\r\n" + ligneHote, std::string(20'000, 'p'), 413},
        {"POST /ping HTTP/1.1\r\n" + ligneHote, std::string(100, 'p'), 204},
        {"POST /envoyer-tablette HTTP/1.1\r\n" + ligneHote + "Content-Length: 209715201\r\n", "", 413},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.tete + std::to_string(c.corps.size()));
        const auto reponse = demanderBrut(requeteBrute(c.tete, c.corps));
        ASSERT_TRUE(reponse);
        EXPECT_EQ(reponse->result_int(), c.statut);
    }

    // Ten heads announcing the largest body, a few bytes each: nothing is set aside for them.
    std::vector<std::unique_ptr<Connexion>> annonces;
    // Kept in the vector so that all ten stay open at once. Each announces exactly the largest
    // length allowed, so reserving it would take about 2000 MiB, well over the 1 GiB checked
    // below.
    for (int i = 0; i < 10; ++i) {
        annonces.push_back(std::make_unique<Connexion>());
        boost::asio::write(annonces.back()->socket(),
                           boost::asio::buffer("POST /envoyer-tablette HTTP/1.1\r\n" + ligneHote +
                                               "Content-Length: 209715200\r\n\r\n{\"nom\":"));
    }
    // Leaves the launcher time to read the ten heads before its memory is measured.
    std::this_thread::sleep_for(300ms);
    const std::string statut = lireFichier("/proc/" + std::to_string(lanceur_->pid()) + "/status");
    // VmSize counts address space that is reserved but not yet touched, which resident memory
    // would miss. The label is 7 characters long; stol skips the blanks after it and stops before
    // the unit.
    const auto ligne = statut.find("VmSize:");
    ASSERT_NE(ligne, std::string::npos);
    const long vmKo = std::stol(statut.substr(ligne + 7));
    EXPECT_LT(vmKo, 1024 * 1024) << "address space of the launcher, kB";
    EXPECT_EQ(demander(http::verb::get, "/ping").result_int(), 204);
}

// More idle sockets than a default descriptor limit allows: the page's heartbeat still gets in.
TEST_F(Lanceur, MilleCentConnexionsInactivesNeBloquentPasLeBattement) {
    // The test holds its own end of every connection, so it raises its soft limit to the hard one.
    // The launcher was already started by SetUp and does not inherit this change.
    rlimit limite{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limite), 0);
    limite.rlim_cur = limite.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limite), 0);
    ASSERT_GT(limite.rlim_cur, 1200u) << "the test itself needs the descriptors";
    // The launcher raised its own soft limit to the hard one.
    const std::string limites = lireFichier("/proc/" + std::to_string(lanceur_->pid()) + "/limits");
    // The two groups are the soft and the hard limit, in the order /proc prints them.
    const std::regex fichiers(R"(Max open files\s+(\d+)\s+(\d+))");
    std::smatch trouve;
    ASSERT_TRUE(std::regex_search(limites, trouve, fichiers)) << limites;
    EXPECT_EQ(trouve[1].str(), trouve[2].str());
    std::vector<std::unique_ptr<Connexion>> inactives;
    // Each connection is opened and sends nothing, so the launcher has to keep 1100 sockets with
    // no request on them.
    for (int i = 0; i < 1100; ++i) inactives.push_back(std::make_unique<Connexion>());
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(demander(http::verb::get, "/ping").result_int(), 204);
    EXPECT_EQ(demander(http::verb::get, "/editor/").result_int(), 200);
}

// The long path has 2001 characters, of which the journal keeps the first 1024, the slash and 1023
// letters, followed by a mark. In the second path, %FF and %C3 do not form valid UTF-8 and stay
// escaped, while %E2%80%A8 is a whole character and is decoded.
TEST_F(Lanceur, CheminsJournalisesCoupesEtLisibles) {
    const std::string long2000 = "/" + std::string(2000, 'a');
    EXPECT_EQ(demander(http::verb::get, long2000).result_int(), 404);
    EXPECT_EQ(demander(http::verb::get, "/%FF%C3(%E2%80%A8").result_int(), 404);
    const auto messages = messagesJournal(journal());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], "page " + long2000.substr(0, 1024) + "… [coupé]");
    EXPECT_EQ(messages[2], "page /%FF%C3(\u2028");
}

TEST_F(Lanceur, NEcouteQueSur127001) { EXPECT_FALSE(attendrePort(portLanceur, 100ms, "127.0.0.2")); }

TEST_F(Lanceur, SecondDemarrageRendLaMainEtVideLeJournal) {
    // Puts a page line in the journal first, so that the count of two messages below shows the
    // second start emptied it.
    ASSERT_EQ(demander(http::verb::get, "/editor/").result_int(), 200);
    auto second = demarrer({EXE_LANCEUR, "-sans-navigateur"}, "-second");
    // The holder of the port is a Zelvane launcher, so finding it taken is a normal end; a foreign
    // holder gives a non-zero status in LanceurPortPris.
    EXPECT_EQ(second->attendreFin(10s), 0);
    const auto messages = messagesJournal(journal());
    ASSERT_EQ(messages.size(), 2u) << lireFichier(journal());
    EXPECT_EQ(messages[0], "démarrage Zelvane CAA");
    EXPECT_TRUE(messages[1].starts_with("port occupé (déjà lancé ?) : ")) << messages[1];
    EXPECT_FALSE(fs::exists(racine() / "chromium.txt"));

    // The first instance keeps serving, and its lines land after the second's, readable.
    EXPECT_TRUE(lanceur_->enCours());
    EXPECT_EQ(demander(http::verb::get, "/player/").result_int(), 200);
    const std::string texte = lireFichier(journal());
    // If the first instance went on writing at its old offset in the emptied file, the gap would
    // read back as zero bytes.
    EXPECT_EQ(texte.find('\0'), std::string::npos);
    EXPECT_EQ(messagesJournal(journal()).back(), "page /player/");
}

TEST_F(Lanceur, SecondDemarrageOuvreUneFenetreSurLePremier) {
    // Started without -sans-navigateur, so it may open a window; the browser it finds on PATH is
    // the fake chromium.
    auto second = demarrer({EXE_LANCEUR}, "-second");
    EXPECT_EQ(second->attendreFin(10s), 0);
    // The browser is a separate process and may write its arguments after the launcher has already
    // ended.
    ASSERT_TRUE(attendreFichier(racine() / "chromium.txt", 5s));
    const std::string arguments = lireFichier(racine() / "chromium.txt");
    // The newline belongs to the check: the fake prints one argument per line, so nothing may
    // follow the address in that argument.
    EXPECT_NE(arguments.find("--app=http://127.0.0.1:47811/editor/\n"), std::string::npos) << arguments;
    EXPECT_TRUE(lanceur_->enCours());
}

TEST_F(Lanceur, OuvrirDonSelonLOrigine) {
    struct Cas {
        std::optional<std::string> origine;
        bool acceptee;
    };
    // No Origin header is accepted, but an empty one is refused. The port counts as well, and an
    // address that only begins like the launcher's own does not pass.
    const std::vector<Cas> cas = {
        {std::nullopt, true},
        {"http://127.0.0.1:47811", true},
        {"http://localhost:47811", true},
        {"https://exemple.org", false},
        {"null", false},
        {"http://127.0.0.1:47811.exemple.org", false},
        {"http://127.0.0.1:8080", false},
        {"", false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.origine.value_or("(sans Origin)"));
        // The fake appends, so the file from an earlier accepted case must go before this one is
        // judged.
        fs::remove(racine() / "xdg-open.txt");
        const auto avant = messagesJournal(journal());
        std::map<std::string, std::string> entetes;
        if (c.origine) entetes["Origin"] = *c.origine;
        const ReponseHttp reponse = demander(http::verb::post, "/ouvrir-don", entetes);
        auto apres = messagesJournal(journal());
        const std::vector<std::string> nouvelles(apres.begin() + static_cast<long>(avant.size()), apres.end());
        EXPECT_EQ(entete(reponse, http::field::cache_control), "");
        if (!c.acceptee) {
            EXPECT_EQ(reponse.result_int(), 403);
            EXPECT_EQ(reponse.body(), "origine refusée\n");
            EXPECT_TRUE(nouvelles.empty());
        } else if (lienDonConfigure.empty()) {
            // With no link configured, even an accepted origin gets 404, and nothing is opened or
            // journalled.
            EXPECT_EQ(reponse.result_int(), 404);
            EXPECT_EQ(reponse.body(), "lien non configuré\n");
            EXPECT_EQ(entete(reponse, http::field::content_type), "text/plain; charset=utf-8");
            EXPECT_TRUE(nouvelles.empty());
        } else {
            EXPECT_EQ(reponse.result_int(), 204);
            EXPECT_EQ(nouvelles, std::vector<std::string>{"ouverture page de don " + lienDonConfigure});
            ASSERT_TRUE(attendreFichier(racine() / "xdg-open.txt", 5s));
            EXPECT_EQ(lireFichier(racine() / "xdg-open.txt"), lienDonConfigure + "\n");
            // Skips the check after the branches, which requires that no browser was called; here
            // one was.
            continue;
        }
        // A browser started by mistake would run on its own, so it gets a moment to leave its
        // trace.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(fs::exists(racine() / "xdg-open.txt"));
    }
}

TEST(LanceurSansDossier, JournalSurLaSortieDErreurQuandLocalAppDataEstVide) {
    ASSERT_TRUE(attendrePortLibre(portLanceur, 5s));
    DossierTemporaire dossier;
    // LOCALAPPDATA is set but empty, which leaves no folder for the journal; its lines must then
    // arrive on standard error in the same format, as the same reader is used on them.
    Processus lanceur({EXE_LANCEUR, "-sans-navigateur"}, {{"LOCALAPPDATA", ""}}, dossier.chemin() / "sortie.txt",
                      dossier.chemin() / "erreurs.txt");
    ASSERT_TRUE(attendrePort(portLanceur, 10s));
    ASSERT_EQ(demander(http::verb::get, "/editor/").result_int(), 200);
    const auto messages = messagesJournal(dossier.chemin() / "erreurs.txt");
    EXPECT_EQ(messages, (std::vector<std::string>{"démarrage Zelvane CAA", "page /editor/"}));
}

// A window onto another program would hand it the editor's storage, the board's draft in it.
TEST(LanceurPortPris, UnAutreProgrammeSurLePortNeRecoitPasDeFenetre) {
    // First a holder that stays silent, then one that answers. The silent one shows that the
    // launcher gives up by itself, within the 20 s allowed below, instead of waiting for a reply.
    for (const bool repond : {false, true}) {
        SCOPED_TRACE(repond ? "programme étranger" : "programme figé");
        ASSERT_TRUE(attendrePortLibre(portLanceur, 5s));
        AutreDetenteur autre(repond);
        DossierTemporaire dossier;
        const fs::path bin = dossier.chemin() / "bin";
        // Both names write to the same file, so whichever program the launcher tried would be
        // seen.
        for (const char* navigateur : {"chromium", "xdg-open"})
            ecrireScript(bin / navigateur,
                         "printf '%s\\n' \"$@\" >> '" + (dossier.chemin() / "chromium.txt").string() + "'");
        // No -sans-navigateur here: the window has to be withheld because of who holds the port,
        // not because of the option.
        Processus lanceur({EXE_LANCEUR}, {{"LOCALAPPDATA", dossier.chemin().string()}, {"PATH", bin.string()}},
                          dossier.chemin() / "sortie.txt", dossier.chemin() / "erreurs.txt");
        const auto statut = lanceur.attendreFin(20s);
        // No value means the launcher was still running after 20 s; stop there, since the next
        // line reads the status.
        ASSERT_TRUE(statut);
        EXPECT_NE(*statut, 0);
        const auto messages = messagesJournal(dossier.chemin() / "ZelvaneCAA" / "journal.txt");
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0], "démarrage Zelvane CAA");
        EXPECT_TRUE(messages[1].starts_with("port occupé (déjà lancé ?) : ")) << messages[1];
        EXPECT_EQ(messages[2], "le port n'est pas tenu par Zelvane CAA : aucune fenêtre ouverte");
        EXPECT_NE(
            lireFichier(dossier.chemin() / "erreurs.txt").find("Le port 47811 est déjà pris par un autre programme"),
            std::string::npos);
        // Gives a browser started late the time to write its file before its absence is checked.
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(fs::exists(dossier.chemin() / "chromium.txt"));
    }
}

TEST(LanceurOptions, AideEtOptionsInconnues) {
    struct Cas {
        std::vector<std::string> arguments;
        int statut;
        bool usageSurSortie;  // otherwise on standard error
    };
    // Help gives 0 with the usage on standard output, even after a valid option; an option that
    // cannot be read gives 2 with the usage on standard error. One or two dashes are accepted for
    // help, while three dashes, a misspelt name or a value that makes no sense are refused.
    const std::vector<Cas> cas = {
        {{"-h"}, 0, true},
        {{"-help"}, 0, true},
        {{"--help"}, 0, true},
        {{"-sans-navigateur", "-h"}, 0, true},
        {{"-inconnue"}, 2, false},
        {{"--sans-navigateurs"}, 2, false},
        {{"-sans-navigateur=peut-etre"}, 2, false},
        {{"---sans-navigateur"}, 2, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.arguments.front());
        DossierTemporaire dossier;
        std::vector<std::string> commande = {EXE_LANCEUR};
        commande.insert(commande.end(), c.arguments.begin(), c.arguments.end());
        Processus processus(commande, {{"LOCALAPPDATA", dossier.chemin().string()}}, dossier.chemin() / "sortie.txt",
                            dossier.chemin() / "erreurs.txt");
        // The launcher must end by itself; a timeout gives no value, which differs from every
        // expected status and so fails too.
        EXPECT_EQ(processus.attendreFin(10s), c.statut);
        const std::string sortie = lireFichier(dossier.chemin() / "sortie.txt");
        const std::string erreurs = lireFichier(dossier.chemin() / "erreurs.txt");
        const std::string& usage = c.usageSurSortie ? sortie : erreurs;
        // The newline ties the match to the option's own line in the usage, not to a message that
        // repeats "-sans-navigateur=peut-etre".
        EXPECT_NE(usage.find("-sans-navigateur\n"), std::string::npos) << usage;
        EXPECT_NE(usage.find("ne pas ouvrir de fenêtre (tests)"), std::string::npos) << usage;
        // Nothing is started: no journal, no listener.
        EXPECT_FALSE(fs::exists(dossier.chemin() / "ZelvaneCAA" / "journal.txt"));
    }
}

}  // namespace
}  // namespace essai
