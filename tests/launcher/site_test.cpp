// The embedded site: redirections, files and folders, byte ranges, content policies, types, caching and the
// route table's clock and journal.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "activite.hpp"
#include "journal.hpp"
#include "outils.hpp"
#include "routes.hpp"
#include "site.hpp"

namespace zelvane {
namespace {

// Each entry exists for a case below. Folders are never declared, only implied by the paths:
// "d/e/f.css" is enough for "/d/" to list "e/". "a", "m" and "n" have an index page, while "d" and
// "g h" have none and so yield a listing. "a/b.js" holds ten bytes, each equal to its own offset,
// which makes a wrong range visible in the body. The policy in "n" is cut before its closing
// quote.
const FichierWeb fichiersEssai[] = {
    // clang-format off
    {"a/index.html", "<p>a</p>"},
    {"a/b.js", "0123456789"},
    {"a/c.PNG", "png"},
    {"d/e/f.css", "x"},
    {"g h/i.svg", "<svg/>"},
    {"m/index.html", "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'self'\"><p>m</p>"},
    {"n/index.html", "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src"},
    // clang-format on
};

// Calls the handler directly, without a socket or router. The path is therefore given already
// decoded ("/g h", not "/g%20h") and the query separately, without its "?". The message's target
// stays unset, so a handler tested through this helper has to work from chemin and chaineRequete.
Reponse demander(const Gestionnaire& gestionnaire, std::string chemin, std::map<std::string, std::string> entetes = {},
                 std::string requete = "") {
    Requete r;
    r.message.method(http::verb::get);
    r.chemin = std::move(chemin);
    r.chaineRequete = std::move(requete);
    for (const auto& [nom, valeur] : entetes) r.message.set(nom, valeur);
    Reponse reponse;
    gestionnaire(r, reponse);
    return reponse;
}

TEST(ServeurFichiers, RedirectionsFichiersEtDossiers) {
    const ArbreWeb arbre(fichiersEssai);
    const Gestionnaire serveur = serveurFichiers(arbre);
    // Locations are relative: "/a" answers "a/", "/a/b.js/" answers "../b.js", and a query is
    // carried over after "?". An index.html path redirects to "./" even when its folder does not
    // exist ("/nulle/index.html"). Lookups are case-sensitive, so "/a/B.js" is a 404 although
    // "a/b.js" exists.
    const struct {
        std::string chemin;
        std::string requete;
        unsigned statut;
        std::string location;
        std::string type;
        std::optional<std::string> corps;
    } cas[] = {
        {"/a/index.html", "", 301, "./", "", ""},
        {"/a/index.html", "x=1&y", 301, "./?x=1&y", "", ""},
        {"/nulle/index.html", "", 301, "./", "", ""},
        {"/a", "", 301, "a/", "", ""},
        {"/a", "v=2", 301, "a/?v=2", "", ""},
        {"/g h", "", 301, "g%20h/", "", ""},
        {"/a/b.js/", "", 301, "../b.js", "", ""},
        {"/a/", "", 200, "", "text/html; charset=utf-8", "<p>a</p>"},
        {"/a/b.js", "ignoree=1", 200, "", "text/javascript; charset=utf-8", "0123456789"},
        {"/a/c.PNG", "", 200, "", "image/png", "png"},
        {"/g h/i.svg", "", 200, "", "image/svg+xml", "<svg/>"},
        {"/a/B.js", "", 404, "", "text/plain; charset=utf-8", "404 page not found\n"},
        {"/A/", "", 404, "", "text/plain; charset=utf-8", "404 page not found\n"},
        {"/a/b", "", 404, "", "text/plain; charset=utf-8", "404 page not found\n"},
        {"/d/", "", 200, "", "text/html; charset=utf-8", "<pre>\n<a href=\"e/\">e/</a>\n</pre>\n"},
        {"/g h/", "", 200, "", "text/html; charset=utf-8", "<pre>\n<a href=\"i.svg\">i.svg</a>\n</pre>\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.chemin + "?" + c.requete);
        const Reponse reponse = demander(serveur, c.chemin, {}, c.requete);
        EXPECT_EQ(reponse.result_int(), c.statut);
        // Indexing by a field gives an empty string when the header is absent, so an empty
        // expectation in the table covers "no such header".
        EXPECT_EQ(reponse[http::field::location], c.location);
        EXPECT_EQ(reponse[http::field::content_type], c.type);
        // Every row sets a body, so the "" of the redirects demands an empty body; it does not
        // skip the check.
        if (c.corps) {
            EXPECT_EQ(reponse.body(), *c.corps);
        }
        // Compared with end() because indexing could not tell a missing header from an empty one.
        // Having no validators is also what makes If-Range fail in the next test.
        EXPECT_EQ(reponse.find(http::field::last_modified), reponse.end());
        EXPECT_EQ(reponse.find(http::field::etag), reponse.end());
        // Folder listings are generated text, recognised here by their "<pre>" start, and are left
        // out of the byte-range promise. The status test comes first, so the body is only looked
        // at for 200 rows.
        if (c.statut == 200 && !c.corps->starts_with("<pre>")) {
            EXPECT_EQ(reponse[http::field::accept_ranges], "bytes");
        }
    }
}

TEST(ServeurFichiers, PlagesDOctets) {
    const ArbreWeb arbre(fichiersEssai);
    const Gestionnaire serveur = serveurFichiers(arbre);
    const struct {
        std::string plage;
        unsigned statut;
        std::string corps;
        std::string contentRange;
    } cas[] = {
        {"bytes=2-4", 206, "234", "bytes 2-4/10"},
        {"bytes=0-0", 206, "0", "bytes 0-0/10"},
        {"bytes=5-", 206, "56789", "bytes 5-9/10"},
        {"bytes=8-100", 206, "89", "bytes 8-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=-20", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=10-", 416, "plage demandée hors du fichier\n", "bytes */10"},
        {"bytes=10-12", 416, "plage demandée hors du fichier\n", "bytes */10"},
        {"bytes=-0", 416, "plage demandée hors du fichier\n", "bytes */10"},
        // Several ranges, other units and malformed headers get the whole file.
        {"bytes=0-1,3-4", 200, "0123456789", ""},
        {"bytes=4-2", 200, "0123456789", ""},
        {"bytes=a-b", 200, "0123456789", ""},
        {"bytes=", 200, "0123456789", ""},
        {"items=0-1", 200, "0123456789", ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.plage);
        const Reponse reponse = demander(serveur, "/a/b.js", {{"Range", c.plage}});
        EXPECT_EQ(reponse.result_int(), c.statut);
        EXPECT_EQ(reponse.body(), c.corps);
        EXPECT_EQ(reponse[http::field::content_range], c.contentRange);
    }
    // Without validators, an If-Range can never match: the whole file.
    const Reponse reponse = demander(serveur, "/a/b.js", {{"Range", "bytes=2-4"}, {"If-Range", "\"v1\""}});
    // The same range without If-Range gives 206 and "234" in the table above, so a 200 here comes
    // from the condition alone.
    EXPECT_EQ(reponse.result_int(), 200);
    EXPECT_EQ(reponse.body(), "0123456789");
}

// An HTML answer carries the policy its page declares, one without a declaration a policy that loads
// nothing; other files carry none.
TEST(ServeurFichiers, PolitiqueDeContenuDesPages) {
    const ArbreWeb arbre(fichiersEssai);
    const Gestionnaire serveur = serveurFichiers(arbre);
    // "/n/" declares a policy whose attribute is never closed, and must fall back to the closed
    // default, not send a truncated value. "/d/" shows that generated listings get that default
    // too, while the plain-text 404 of "/absent" gets no policy.
    const std::pair<std::string, std::string> cas[] = {
        {"/m/", "script-src 'self'"},
        {"/a/", "default-src 'none'"},
        {"/n/", "default-src 'none'"},
        {"/d/", "default-src 'none'"},
        {"/a/b.js", ""},
        {"/g h/i.svg", ""},
        {"/absent", ""},
    };
    for (const auto& [chemin, politique] : cas) {
        const Reponse reponse = demander(serveur, chemin);
        EXPECT_EQ(reponse["Content-Security-Policy"], politique) << chemin;
    }
}

// The site's own pages: scripts and connections from the page's origin and the pictogram service only.
TEST(ServeurFichiers, PolitiqueDeContenuDuSite) {
    const Gestionnaire serveur = serveurFichiers(fichiersWeb());
    for (const std::string chemin : {"/editor/", "/player/"}) {
        SCOPED_TRACE(chemin);
        const Reponse reponse = demander(serveur, chemin);
        // Stops the whole test, since the checks below mean nothing on an error page.
        ASSERT_EQ(reponse.result_int(), 200);
        const std::string politique(reponse["Content-Security-Policy"]);
        // The semicolon ending a directive is part of the match: one more source added to img-src
        // or connect-src would break the text and fail the test.
        const std::string_view directives[] = {
            "default-src 'none'; script-src 'self'",
            "img-src 'self' data: blob: https://static.arasaac.org;",
            "connect-src 'self' https://api.arasaac.org https://static.arasaac.org;",
            "object-src 'none';",
            "base-uri 'none';",
        };
        for (const std::string_view d : directives) EXPECT_NE(politique.find(d), std::string::npos) << d;
        EXPECT_EQ(politique.find("unsafe"), std::string::npos);
        // The header must repeat, character for character, the policy written in the page's
        // content attribute, so the two cannot drift apart.
        EXPECT_NE(reponse.body().find("content=\"" + politique + "\""), std::string::npos);
    }
}

// Only the last extension of the last path segment counts, in any letter case: "archive.tar.js" is
// JavaScript, while the dot in "dossier.html/fichier" belongs to the folder and gives the fallback
// type.
TEST(TypeMime, TableEtRepli) {
    const std::pair<std::string, std::string> cas[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"editor.js", "text/javascript; charset=utf-8"},
        {"player.css", "text/css; charset=utf-8"},
        {"icone.png", "image/png"},
        {"icone.svg", "image/svg+xml"},
        {"donnees.json", "application/json"},
        {"tableau.caa", "application/octet-stream"},
        {"PAGE.HTML", "text/html; charset=utf-8"},
        {"sans-extension", "application/octet-stream"},
        {"dossier.html/fichier", "application/octet-stream"},
        {"archive.tar.js", "text/javascript; charset=utf-8"},
    };
    for (const auto& [nom, type] : cas) EXPECT_EQ(typeMime(nom), type) << nom;
}

// Every request carries "q=1". The redirect from "/" drops it, whereas the folder redirect from
// "/a" keeps it.
TEST(SansCache, EnTeteGardeSurErreursEtRedirections) {
    const ArbreWeb arbre(fichiersEssai);
    const Gestionnaire site = sansCache(serveurFichiers(arbre));
    const struct {
        std::string chemin;
        unsigned statut;
        std::string location;
    } cas[] = {
        {"/", 302, "/editor/index.html"},
        {"/a/", 200, ""},
        {"/a", 301, "a/?q=1"},
        {"/absent", 404, ""},
    };
    for (const auto& c : cas) {
        const Reponse reponse = demander(site, c.chemin, {}, "q=1");
        EXPECT_EQ(reponse.result_int(), c.statut) << c.chemin;
        EXPECT_EQ(reponse[http::field::location], c.location) << c.chemin;
        EXPECT_EQ(reponse[http::field::cache_control], "no-cache") << c.chemin;
    }
}

// The clock and journal columns of the launcher's route table.
TEST(TableDesRoutes, HorlogeEtJournalParRoute) {
    // Stands in for the upstream service and reports it unreachable at once, so the relay routes
    // can be run without any network access.
    struct SansAmont final : ClientRelais {
        Issue obtenir(const std::string&, const Destinataire&) override { return Issue::injoignable; }
    } sansAmont;
    const Routeur routeur = tableDesRoutes(sansAmont);
    // Journal lines hold the path without its query, percent-decoded ("%C3%A9" becomes "é"),
    // except that an encoded newline stays "%0A" so a request cannot forge a second line. "/ping"
    // moves the clock silently, but "/ping/" is an ordinary page. "/arasaac-api" without a further
    // segment and "//editor/" touch neither clock nor journal.
    const struct {
        http::verb methode;
        std::string cible;
        bool bougeHorloge;
        std::string journal;  // expected journal output, "" for none
    } cas[] = {
        {http::verb::get, "/", true, "page /"},
        {http::verb::get, "/editor/", true, "page /editor/"},
        {http::verb::delete_, "/absent?x=1", true, "page /absent"},
        {http::verb::get, "/ping/", true, "page /ping/"},
        {http::verb::get, "/d%C3%A9j%C3%A0", true, "page /déjà"},
        {http::verb::get, "/a%0A2020/01/01 00:00:00 fausse ligne", true, "page /a%0A2020/01/01 00:00:00 fausse ligne"},
        {http::verb::get, "/ping", true, ""},
        {http::verb::post, "/ping", true, ""},
        {http::verb::get, "/favicon.ico", false, ""},
        {http::verb::get, "/ouvrir-don", false, ""},
        {http::verb::post, "/ouvrir-don", false, ""},
        {http::verb::get, "/arasaac-api/pictograms/fr/search/chat", false, ""},
        {http::verb::get, "/arasaac-img/pictograms/1", false, ""},
        {http::verb::post, "/envoyer-tablette", false, ""},
        {http::verb::get, "/arasaac-api", false, ""},
        {http::verb::get, "//editor/", false, ""},
    };
    const essai::DossierTemporaire dossier;
    const auto fichierJournal = dossier.chemin() / "journal.txt";
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cible);
        // Reopened for each case, and the checks rely on it starting empty: the first "/ping" row
        // expects "" after six rows that each wrote a line.
        ASSERT_TRUE(ouvrirJournal(fichierJournal));
        // The clock is shared by the whole program, so it is cleared before each request; a
        // non-zero value afterwards can then only come from this one.
        derniereActivite = 0;
        Requete requete;
        requete.message.method(c.methode);
        requete.message.target(c.cible);
        Reponse reponse;
        // Routing and handling are two steps: aiguiller picks the route from the raw target, then
        // traiter runs it. The decoded path is not filled in here, unlike in demander.
        routeur.traiter(routeur.aiguiller(c.cible), requete, reponse);
        const std::string journal = essai::lireFichier(fichierJournal);
        EXPECT_EQ(derniereActivite.load() != 0, c.bougeHorloge);
        if (c.journal.empty()) {
            EXPECT_EQ(journal, "");
        } else {
            // The text before the path is left unchecked beyond its final space. The first newline
            // must also be the last character, which proves that exactly one line was written.
            EXPECT_TRUE(journal.ends_with(" " + c.journal + "\n") && journal.find('\n') == journal.size() - 1)
                << journal;
        }
    }
}

}  // namespace
}  // namespace zelvane
