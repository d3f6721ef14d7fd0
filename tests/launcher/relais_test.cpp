// The relay handler with a fake client and a fake streaming reply, and the proxy variables in
// WinHTTP's terms.
#include <gtest/gtest.h>

#include "relais.hpp"

namespace zelvane {
namespace {

// Answers every request with a scripted upstream answer, recording the addresses asked for.
struct AmontFactice final : ClientRelais {
    std::vector<std::string> adresses;
    std::optional<EnteteAmont> entete;  // none: no answer
    std::vector<std::string> morceaux;
    Issue fin = Issue::complete;

    Issue obtenir(const std::string& adresse, const std::function<void(const EnteteAmont&)>& surEntete,
                  const std::function<void(std::string_view)>& surDonnees) override {
        adresses.push_back(adresse);
        if (!entete) return Issue::injoignable;
        surEntete(*entete);
        for (const auto& morceau : morceaux) surDonnees(morceau);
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
    } cas[] = {
        {"whole answer", EnteteAmont{200, "image/png"}, Issue::complete, 1000, "abc", false},
        {"error status, no type", EnteteAmont{404, std::nullopt}, Issue::complete, 1000, "abc", false},
        {"body broken off", EnteteAmont{200, "image/png"}, Issue::interrompue, 1000, "abc", true},
        {"browser gone after one piece", EnteteAmont{200, "image/png"}, Issue::complete, 1, "a", false},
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
    }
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
