// The relay handler with a fake client and a fake streaming reply, and the proxy variables in
// WinHTTP's terms.
#include <gtest/gtest.h>

#include <algorithm>

#include "relais.hpp"

namespace zelvane {
namespace {

// Answers every request with a scripted upstream answer, recording the addresses asked for.
struct AmontFactice final : ClientRelais {
    std::vector<std::string> adresses;
    std::optional<EnteteAmont> entete;  // none: no answer
    std::vector<std::string> morceaux;
    Issue fin = Issue::complete;
    std::function<void()> pendant;  // runs while the exchange is under way
    bool arrete = false;            // a callback asked to stop the transfer
    bool abandon = false;           // what the wait's poll said

    Issue obtenir(const std::string& adresse, const Destinataire& destinataire) override {
        adresses.push_back(adresse);
        if (pendant) pendant();
        abandon = destinataire.abandonne();
        if (!entete) return Issue::injoignable;
        if (!destinataire.surEntete(*entete)) {
            arrete = true;
            return Issue::interrompue;
        }
        for (const auto& morceau : morceaux)
            if (!destinataire.surDonnees(morceau)) {
                arrete = true;
                break;
            }
        return fin;
    }
};

// Records what reaches the browser; `accepte` pieces are taken before the browser goes away.
struct CanalFactice final : Canal {
    std::optional<Reponse> entete;
    std::string corps;
    bool coupe = false;
    std::size_t accepte = 1000;

    bool clientParti() override { return accepte == 0; }
    bool commencerFlux(Reponse& reponse) override {
        entete = reponse;
        return true;
    }
    bool envoyerMorceau(std::string_view morceau) override {
        if (accepte == 0) return false;
        --accepte;
        corps += morceau;
        return true;
    }
    void couperFlux() override { coupe = true; }
};

struct Echange {
    Reponse reponse;
    CanalFactice flux;
};

void relayer(AmontFactice& amont, Echange& echange, const std::string& cible) {
    const Gestionnaire gestionnaire = relais("/arasaac-api", "https://api.exemple", amont);
    Requete requete;
    requete.message.method(http::verb::get);
    requete.message.target(cible);
    requete.canal = &echange.flux;
    gestionnaire(requete, echange.reponse);
}

TEST(Relais, AdresseAmont) {
    const struct {
        std::string cible;
        std::string adresse;  // empty: 400 "chemin invalide", nothing asked
    } cas[] = {
        {"/arasaac-api/v1/pictograms/fr/search/chat?limite=3", "https://api.exemple/v1/pictograms/fr/search/chat"},
        {"/arasaac-api/v1/pictograms/fr/search/caf%C3%A9", "https://api.exemple/v1/pictograms/fr/search/caf%C3%A9"},
        {"/arasaac-api/", "https://api.exemple/"},
        {"http://127.0.0.1:47811/arasaac-api/x", "https://api.exemple/x"},
        {"/arasaac-api/arasaac-api/x", "https://api.exemple/arasaac-api/x"},  // the prefix goes once
        {"/arasaac-api/caf\xC3\xA9 #1", "https://api.exemple/caf%C3%A9%20%231"},
        {"/arasaac-api/v1/search/a..b", ""},
        {"/arasaac-api/..", ""},
        {"/arasaac-apix", ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cible);
        AmontFactice amont;
        amont.entete = EnteteAmont{200, "application/json"};
        Echange echange;
        relayer(amont, echange, c.cible);
        if (c.adresse.empty()) {
            EXPECT_TRUE(amont.adresses.empty());
            EXPECT_EQ(echange.reponse.result_int(), 400u);
            EXPECT_EQ(echange.reponse.body(), "chemin invalide\n");
            EXPECT_FALSE(echange.flux.entete);
        } else {
            EXPECT_EQ(amont.adresses, std::vector<std::string>{c.adresse});
        }
    }
}

TEST(Relais, ReponseSelonAmont) {
    using Issue = ClientRelais::Issue;
    const struct {
        std::string nom;
        std::optional<EnteteAmont> entete;
        Issue fin;
        std::size_t accepte;
        std::string corps;
        bool coupe;
        bool arrete = false;  // the upstream transfer was told to stop
    } cas[] = {
        {"whole answer", EnteteAmont{200, "image/png"}, Issue::complete, 1000, "abc", false},
        {"error status", EnteteAmont{404, "application/json"}, Issue::complete, 1000, "abc", false},
        {"body broken off", EnteteAmont{200, "image/png"}, Issue::interrompue, 1000, "abc", true},
        {"browser gone after one piece", EnteteAmont{200, "image/png"}, Issue::complete, 1, "a", false, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        AmontFactice amont;
        amont.entete = c.entete;
        amont.morceaux = {"a", "b", "c"};
        amont.fin = c.fin;
        Echange echange;
        echange.flux.accepte = c.accepte;
        relayer(amont, echange, "/arasaac-api/x");
        ASSERT_TRUE(echange.flux.entete);
        const Reponse& entete = *echange.flux.entete;
        EXPECT_EQ(entete.result_int(), c.entete->statut);
        EXPECT_EQ(entete[http::field::cache_control], "max-age=86400");
        EXPECT_EQ(entete.find(http::field::content_type) != entete.end(), c.entete->typeContenu.has_value());
        if (c.entete->typeContenu) {
            EXPECT_EQ(entete[http::field::content_type], *c.entete->typeContenu);
        }
        EXPECT_EQ(echange.flux.corps, c.corps);
        EXPECT_EQ(echange.flux.coupe, c.coupe);
        EXPECT_EQ(amont.arrete, c.arrete);
    }
}

// What a hostile upstream head may not bring onto the launcher's origin: a type a browser would
// run or render as a page, a header split by a control byte, a status a browser does not expect;
// any other answer passes with its status, type and body (an error in plain text, no type at
// all), and bodiless statuses go out as such.
TEST(Relais, TeteAmontFiltree) {
    const struct {
        std::string nom;
        EnteteAmont entete;
        unsigned statut;  // 502: "ARASAAC injoignable", nothing relayed
        std::optional<std::string> type;
        bool flux;  // a body in pieces follows the head
    } cas[] = {
        {"json", EnteteAmont{200, "application/json"}, 200, "application/json", true},
        {"json with parameter, any case", EnteteAmont{200, "Application/JSON; charset=utf-8"}, 200,
         "Application/JSON; charset=utf-8", true},
        {"error status with its json", EnteteAmont{404, "application/json"}, 404, "application/json", true},
        {"last status", EnteteAmont{599, "image/png"}, 599, "image/png", true},
        {"picture", EnteteAmont{200, "image/png"}, 200, "image/png", true},
        {"plain text error", EnteteAmont{500, "text/plain"}, 500, "text/plain", true},
        {"nothing found, in plain text", EnteteAmont{404, "text/plain; charset=utf-8"}, 404,
         "text/plain; charset=utf-8", true},
        {"bytes", EnteteAmont{200, "application/octet-stream"}, 200, "application/octet-stream", true},
        {"no type", EnteteAmont{200, std::nullopt}, 200, std::nullopt, true},
        {"error without a type", EnteteAmont{500, std::nullopt}, 500, std::nullopt, true},
        {"html", EnteteAmont{200, "text/html"}, 502, std::nullopt, false},
        {"svg", EnteteAmont{200, "image/svg+xml"}, 502, std::nullopt, false},
        {"html error page", EnteteAmont{404, "text/html; charset=utf-8"}, 502, std::nullopt, false},
        {"script", EnteteAmont{200, "text/javascript"}, 502, std::nullopt, false},
        {"html behind a plain type", EnteteAmont{200, "text/plain, text/html"}, 502, std::nullopt, false},
        {"bare CR", EnteteAmont{200, "application/json\rSet-Cookie: suivi=1"}, 502, std::nullopt, false},
        {"LF", EnteteAmont{200, "application/json\nSet-Cookie: suivi=1"}, 502, std::nullopt, false},
        {"NUL", EnteteAmont{200, std::string("application/json\0x", 18)}, 502, std::nullopt, false},
        {"byte above ASCII", EnteteAmont{200, "application/json; x=\xC3\xA9"}, 502, std::nullopt, false},
        {"switching protocols", EnteteAmont{101, "application/json"}, 502, std::nullopt, false},
        {"informational", EnteteAmont{199, "application/json"}, 502, std::nullopt, false},
        {"status 600", EnteteAmont{600, "application/json"}, 502, std::nullopt, false},
        {"status 999", EnteteAmont{999, "application/json"}, 502, std::nullopt, false},
        {"no content", EnteteAmont{204, std::nullopt}, 204, std::nullopt, false},
        {"no content, split type", EnteteAmont{204, "application/json\rX: 1"}, 204, std::nullopt, false},
        {"not modified", EnteteAmont{304, "image/png"}, 304, "image/png", false},
        {"not modified, html", EnteteAmont{304, "text/html"}, 304, std::nullopt, false},
        {"not modified, no type", EnteteAmont{304, std::nullopt}, 304, std::nullopt, false},
        {"no content, script", EnteteAmont{204, "application/javascript"}, 204, std::nullopt, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        AmontFactice amont;
        amont.entete = c.entete;
        amont.morceaux = {"abc"};
        Echange echange;
        relayer(amont, echange, "/arasaac-api/x");
        EXPECT_EQ(echange.flux.entete.has_value(), c.flux);
        const Reponse& tete = c.flux ? *echange.flux.entete : echange.reponse;
        EXPECT_EQ(tete.result_int(), c.statut);
        if (c.statut == 502) {
            EXPECT_TRUE(amont.arrete);
            EXPECT_EQ(echange.reponse.body(), "ARASAAC injoignable\n");
            EXPECT_EQ(echange.reponse.find(http::field::cache_control), echange.reponse.end());
            continue;
        }
        EXPECT_EQ(tete["Content-Security-Policy"], "sandbox; default-src 'none'");
        EXPECT_EQ(tete[http::field::cache_control], "max-age=86400");
        EXPECT_EQ(tete.find(http::field::content_type) != tete.end(), c.type.has_value());
        if (c.type) {
            EXPECT_EQ(tete[http::field::content_type], *c.type);
        }
        EXPECT_EQ(echange.flux.corps, c.flux ? "abc" : "");
        EXPECT_TRUE(echange.reponse.body().empty());
        EXPECT_EQ(amont.arrete, !c.flux);
    }
}

TEST(Relais, TypesDangereux) {
    const struct {
        std::string type;
        bool dangereux;
    } cas[] = {
        {"text/html", true},
        {"TEXT/HTML; charset=utf-8", true},
        {" \ttext/html \t; x=1", true},
        {"application/xhtml+xml", true},
        {"text/xml", true},
        {"application/xml", true},
        {"image/svg+xml", true},
        {"application/rss+xml", true},
        {"application/xml-dtd", true},
        {"text/xsl", true},
        {"text/javascript", true},
        {"application/javascript", true},
        {"application/x-javascript", true},
        {"application/ecmascript", true},
        {"text/jscript", true},
        {"text/livescript", true},
        {"text/vbscript", true},
        {"multipart/x-mixed-replace; boundary=x", true},
        {"multipart/form-data", true},
        {"text/plain, text/html", true},
        {"text/html, text/plain", true},
        {"image/png,application/xml", true},
        {"application/json", false},
        {"application/json; charset=utf-8", false},
        {"text/plain", false},
        {"text/plain; charset=utf-8", false},
        {"image/png", false},
        {"image/webp", false},
        {"application/octet-stream", false},
        {"text/css", false},
        {"", false},
        {"n'importe quoi", false},
        {"text/plain; a=\"x, y\"", false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(typeDangereux(c.type), c.dangereux);
    }
}

// A browser that leaves while the upstream has not answered is seen by the transfer's poll; one
// gone before its relay begins costs no transfer.
TEST(Relais, AbandonVuPendantAttente) {
    for (const bool parti : {false, true}) {
        SCOPED_TRACE(parti);
        AmontFactice amont;
        Echange echange;
        amont.pendant = [&] { echange.flux.accepte = parti ? 0 : 1000; };
        relayer(amont, echange, "/arasaac-api/x");
        EXPECT_EQ(amont.abandon, parti);
    }
    AmontFactice amont;
    amont.entete = EnteteAmont{200, "application/json"};
    Echange echange;
    echange.flux.accepte = 0;
    relayer(amont, echange, "/arasaac-api/x");
    EXPECT_TRUE(amont.adresses.empty());
    EXPECT_EQ(echange.reponse.result_int(), 502u);
    EXPECT_FALSE(echange.flux.entete);
}

// Relays beyond the bound, over both routes, get 502 at once and ask nothing upstream; the
// places come back when relays end.
TEST(Relais, RelaisSimultanesBornes) {
    AmontFactice amont;
    amont.entete = EnteteAmont{200, "application/json"};
    const Gestionnaire api = relais("/arasaac-api", "https://api.exemple", amont);
    const Gestionnaire images = relais("/arasaac-img", "https://images.exemple", amont);
    std::vector<unsigned> statuts;
    // Each exchange starts the next one while it is under way, so all are running at once.
    std::function<void(std::size_t)> relayerImbrique = [&](std::size_t profondeur) {
        CanalFactice flux;
        Reponse reponse;
        Requete requete;
        requete.message.target(profondeur % 2 == 0 ? "/arasaac-api/x" : "/arasaac-img/x");
        requete.canal = &flux;
        amont.pendant = profondeur < relaisSimultanesMax
                            ? std::function<void()>([&, profondeur] { relayerImbrique(profondeur + 1); })
                            : nullptr;
        (profondeur % 2 == 0 ? api : images)(requete, reponse);
        statuts.push_back(flux.entete ? flux.entete->result_int() : reponse.result_int());
    };
    relayerImbrique(0);
    ASSERT_EQ(statuts.size(), relaisSimultanesMax + 1);
    EXPECT_EQ(statuts.front(), 502u);  // the innermost one, over the bound
    EXPECT_EQ(std::ranges::count(statuts, 200u), relaisSimultanesMax);
    EXPECT_EQ(amont.adresses.size(), relaisSimultanesMax);
    Echange apres;
    AmontFactice seul;
    seul.entete = EnteteAmont{200, "application/json"};
    relayer(seul, apres, "/arasaac-api/x");
    ASSERT_TRUE(apres.flux.entete);
    EXPECT_EQ(apres.flux.entete->result_int(), 200u);
}

TEST(Relais, SansReponseAmont) {
    AmontFactice amont;
    Echange echange;
    relayer(amont, echange, "/arasaac-api/x");
    EXPECT_FALSE(echange.flux.entete);
    EXPECT_EQ(echange.reponse.result_int(), 502u);
    EXPECT_EQ(echange.reponse.body(), "ARASAAC injoignable\n");
    EXPECT_EQ(echange.reponse[http::field::content_type], "text/plain; charset=utf-8");
}

TEST(SurOrigines, SeulementLesOriginesDonnees) {
    const std::vector<std::string> origines{"https://api.exemple", "https://images.exemple"};
    const struct {
        std::string adresse;
        bool admise;
    } cas[] = {
        {"https://api.exemple/v1/x", true},
        {"https://images.exemple/p/1_300.png", true},
        {"https://api.exemple", true},
        {"https://api.exemple?q=1", true},
        {"https://api.exemple.ailleurs.org/x", false},
        {"https://api.exemple@ailleurs.org/x", false},
        {"https://api.exemple:8443/x", false},
        {"http://api.exemple/x", false},
        {"https://ailleurs.org/https://api.exemple/x", false},
        {"", false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.adresse);
        EXPECT_EQ(surOrigines(c.adresse, origines), c.admise);
    }
}

TEST(ReglageMandataire, VariablesEnTermesWinHttp) {
    const struct {
        std::string httpsProxy;
        std::string noProxy;
        std::string serveur;
        std::string contournement;
    } cas[] = {
        {"", "example.org", "", ""},
        {"http://127.0.0.1:3128", "", "127.0.0.1:3128", ""},
        {" http://user:secret@proxy.lan:8080/ ", "", "proxy.lan:8080", ""},
        {"proxy.lan", "", "proxy.lan:1080", ""},
        {"http://[::1]", "", "[::1]:1080", ""},
        {"http://[::1]:3128", "", "[::1]:3128", ""},
        {"proxy.lan:3128", "localhost, .arasaac.org,*.lan,,", "proxy.lan:3128",
         "localhost;*.localhost;arasaac.org;*.arasaac.org;lan;*.lan"},
        {"proxy.lan:3128", "a.org,*", "", ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.httpsProxy + " | " + c.noProxy);
        const ReglageMandataire reglage = reglageMandataire(c.httpsProxy, c.noProxy);
        EXPECT_EQ(reglage.serveur, c.serveur);
        EXPECT_EQ(reglage.contournement, c.contournement);
    }
}

}  // namespace
}  // namespace zelvane
