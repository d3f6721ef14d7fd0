// The router: clean paths, the most precise pattern wins, redirections before any handler, a body read by the
// rules of the route that will serve it, and an unreadable target.
#include <gtest/gtest.h>

#include "routeur.hpp"

namespace zelvane {
namespace {

TEST(NettoyerChemin, FormesPropres) {
    // Cleaning keeps a trailing slash because the router gives it a meaning: "/editor/./" stays
    // "/editor/", while "/editor/." ends as "/editor". Climbing stops at the root, so
    // "/../../etc/passwd" becomes "/etc/passwd", and names such as "..." or ".b" are ordinary
    // segments.
    const std::pair<std::string, std::string> cas[] = {
        {"", "/"},
        {"/", "/"},
        {"/editor/", "/editor/"},
        {"/editor", "/editor"},
        {"//editor//editor.js", "/editor/editor.js"},
        {"/./editor/.", "/editor"},
        {"/editor/./", "/editor/"},
        {"/editor/../player/", "/player/"},
        {"/../../etc/passwd", "/etc/passwd"},
        {"/a/b/../../..", "/"},
        {"/a/..", "/"},
        {"/a/../", "/"},
        {"/...", "/..."},
        {"/a/.b/", "/a/.b/"},
        {"editor", "/editor"},
    };
    for (const auto& [chemin, attendu] : cas) EXPECT_EQ(nettoyerChemin(chemin), attendu) << chemin;
}

// A table shaped like the launcher's, each handler writing its name.
Routeur routeurEssai() {
    Routeur routeur;
    // nom is captured by value because the handler runs long after nomme has returned.
    const auto nomme = [](std::string nom) {
        return [nom](const Requete&, Reponse& reponse) { reponse.body() = nom; };
    };
    routeur.ajouter("/", nomme("site"));
    routeur.ajouter("/arasaac-api/", nomme("api"));
    routeur.ajouter("/arasaac-img/", nomme("img"));
    routeur.ajouter("/arasaac-img/special/", nomme("img-special"));
    // The one route here with its own limit and a body file; its folder function is set and its
    // acceptance function left empty.
    routeur.ajouter("/envoyer-tablette", nomme("tablette"), 50000,
                    CorpsEnFichier{[] { return std::filesystem::path("recus"); }, {}});
    routeur.ajouter("/ouvrir-don", nomme("don"));
    routeur.ajouter("/ping", nomme("ping"));
    return routeur;
}

Reponse router(const Routeur& routeur, std::string cible) {
    Requete requete;
    requete.message.method(http::verb::get);
    requete.message.target(cible);
    Reponse reponse;
    // aiguiller decides from the target alone, without the request; traiter then carries out that
    // decision: handler, redirect or error.
    routeur.traiter(routeur.aiguiller(cible), requete, reponse);
    return reponse;
}

TEST(Routeur, LeMotifLePlusPrecisGagne) {
    const Routeur routeur = routeurEssai();
    // A pattern ending in "/" covers everything beneath it; one without matches that exact path,
    // so "/ping/" and "/pingx" fall back to "/". "/arasaac-img/special/x" fits three patterns and
    // the longest wins. Query and host play no part, and escapes are decoded first: "/%70ing" is
    // "/ping".
    const std::pair<std::string, std::string> cas[] = {
        {"/", "site"},
        {"/editor/", "site"},
        {"/ping", "ping"},
        {"/ping?x=1", "ping"},
        {"/ping/", "site"},
        {"/pingx", "site"},
        {"/ouvrir-don", "don"},
        {"/envoyer-tablette", "tablette"},
        {"/envoyer-tablette/x", "site"},
        {"/arasaac-api/", "api"},
        {"/arasaac-api/pictograms/fr/search/chat?x=/ping", "api"},
        {"/arasaac-img/a/b.png", "img"},
        {"/arasaac-img/special/x", "img-special"},
        {"/arasaac-img/specialx", "img"},
        {"/arasaac-apix", "site"},
        {"/%70ing", "ping"},
        {"http://127.0.0.1:47811/ping", "ping"},
    };
    for (const auto& [cible, attendu] : cas) {
        const Reponse reponse = router(routeur, cible);
        EXPECT_EQ(reponse.result(), http::status::ok) << cible;
        EXPECT_EQ(reponse.body(), attendu) << cible;
    }
}

TEST(Routeur, RedirigeAvantToutGestionnaire) {
    const Routeur routeur = routeurEssai();
    // Two reasons to redirect: a subtree named without its final slash, and a path that cleaning
    // changes. The query is carried over. Escaped dots count as dots, so "/a/%2e%2e/b%20c/" loses
    // its "a", while the space stays escaped in Location.
    const std::pair<std::string, std::string> cas[] = {
        {"/arasaac-api", "/arasaac-api/"},
        {"/arasaac-img?id=3&t=a", "/arasaac-img/?id=3&t=a"},
        {"/arasaac-img/special", "/arasaac-img/special/"},
        {"//ping", "/ping"},
        {"/editor/./editor.js?v=1", "/editor/editor.js?v=1"},
        {"/editor/../ping", "/ping"},
        {"/a/%2e%2e/b%20c/", "/b%20c/"},
        {"/..", "/"},
    };
    for (const auto& [cible, attendu] : cas) {
        const Reponse reponse = router(routeur, cible);
        EXPECT_EQ(reponse.result(), http::status::moved_permanently) << cible;
        EXPECT_EQ(reponse[http::field::location], attendu) << cible;
        // Beast returns an empty string for an absent field, so this checks that no caching rule
        // is attached.
        EXPECT_EQ(reponse[http::field::cache_control], "") << cible;
    }
}

TEST(Routeur, CorpsLuSelonLaRouteQuiServira) {
    const Routeur routeur = routeurEssai();
    const struct {
        std::string cible;
        std::uint64_t limite;
        bool enFichier;
    } cas[] = {
        {"/envoyer-tablette", 50000, true},
        {"/envoyer-tablette?x=1", 50000, true},
        {"/%65nvoyer-tablette", 50000, true},
        {"http://127.0.0.1:47811/envoyer-tablette", 50000, true},
        // Not that route: the site, a redirect, an unreadable target.
        {"/envoyer-tablette/", limiteCorpsParDefaut, false},
        {"//envoyer-tablette", limiteCorpsParDefaut, false},
        {"/x/../envoyer-tablette", limiteCorpsParDefaut, false},
        {"/%zz", limiteCorpsParDefaut, false},
        {"/ping", limiteCorpsParDefaut, false},
        {"/arasaac-api/x", limiteCorpsParDefaut, false},
    };
    for (const auto& c : cas) {
        // No handler runs here: the limit and the file choice must be known before the body is
        // read. corpsEnFichier is null for a route that keeps its body in memory.
        const Routeur::Aiguillage aiguillage = routeur.aiguiller(c.cible);
        EXPECT_EQ(aiguillage.limiteCorps, c.limite) << c.cible;
        EXPECT_EQ(aiguillage.corpsEnFichier != nullptr, c.enFichier) << c.cible;
    }
    // The highest limit over the whole table, here the 50000 of "/envoyer-tablette", above the
    // default of 8192.
    EXPECT_EQ(routeur.limiteCorpsMax(), 50000u);
}

TEST(Routeur, CibleIllisible) {
    const Routeur routeur = routeurEssai();
    // A broken escape and two targets without a leading slash. nettoyerChemin would accept "ping"
    // and add the slash; the router refuses it before that.
    for (const char* cible : {"/%zz", "*", "ping"}) {
        const Reponse reponse = router(routeur, cible);
        EXPECT_EQ(reponse.result(), http::status::bad_request) << cible;
        EXPECT_EQ(reponse.body(), "chemin invalide\n") << cible;
    }
}

}  // namespace
}  // namespace zelvane
