// The server's rules on their own, without a socket: which heads and read errors are refused
// and how, which headers and framing every reply gets, and the pace of streamed pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/asio/error.hpp>

#include "politique.hpp"

namespace zelvane {
namespace {

using namespace std::chrono_literals;
using boost::system::error_code;

// A request head as the parser would hand it.
http::request_header<> tete(http::verb methode, std::string cible, unsigned version,
                            std::initializer_list<std::pair<std::string, std::string>> champs) {
    http::request_header<> resultat;
    resultat.method(methode);
    resultat.target(cible);
    resultat.version(version);
    for (const auto& [nom, valeur] : champs) resultat.insert(nom, valeur);
    return resultat;
}

std::string texte(const std::optional<Refus>& refus) {
    if (!refus) return "aucun";
    return std::to_string(static_cast<unsigned>(refus->statut)) + " " + std::string(refus->message);
}

TEST(Politique, RefusDUneLecture) {
    const struct {
        const char* nom;
        error_code erreur;
        std::string attendu;
    } cas[] = {
        {"body over its limit", http::error::body_limit, "413 requête trop volumineuse"},
        {"head over the parser's limit", http::error::header_limit, "431 en-têtes trop volumineux"},
        {"trailer filling the buffer", http::error::buffer_overflow, "431 en-têtes trop volumineux"},
        {"malformed chunk", http::error::bad_chunk, "400 requête invalide"},
        {"malformed field", http::error::bad_field, "400 requête invalide"},
        {"client gone between requests", http::error::end_of_stream, "aucun"},
        {"client gone mid-message", http::error::partial_message, "aucun"},
        {"deadline passed", boost::beast::error::timeout, "aucun"},
        {"connection reset", boost::asio::error::connection_reset, "aucun"},
    };
    for (const auto& c : cas) EXPECT_EQ(texte(refusLecture(c.erreur)), c.attendu) << c.nom;
}

TEST(Politique, RefusDUneTete) {
    const std::string hote = "127.0.0.1:47811";
    const struct {
        const char* nom;
        http::request_header<> tete;
        bool enMorceaux;
        std::optional<std::uint64_t> longueur;
        std::string attendu;
    } cas[] = {
        // clang-format off
        {"plain GET", tete(http::verb::get, "/", 11, {{"Host", hote}}), false, {}, "aucun"},
        {"body at the limit", tete(http::verb::post, "/", 11, {{"Host", hote}}), false, 100, "aucun"},
        {"body over the limit", tete(http::verb::post, "/", 11, {{"Host", hote}}), false, 101, "413 requête trop volumineuse"},
        {"chunked last", tete(http::verb::post, "/", 11, {{"Host", hote}, {"Transfer-Encoding", "gzip, chunked"}}), true, {}, "aucun"},
        {"coding other than chunked last", tete(http::verb::post, "/", 11, {{"Host", hote}, {"Transfer-Encoding", "chunked, gzip"}}), false, {}, "400 requête invalide"},
        {"foreign host", tete(http::verb::get, "/", 11, {{"Host", "evil.example:47811"}}), false, {}, "403 hôte refusé"},
        {"no host in HTTP/1.1", tete(http::verb::get, "/", 11, {}), false, {}, "400 requête invalide"},
        {"no host in HTTP/1.0", tete(http::verb::get, "/", 10, {}), false, {}, "aucun"},
        {"target at the limit", tete(http::verb::get, "/" + std::string(tailleMaxCible - 1, 'a'), 11, {{"Host", hote}}), false, {}, "aucun"},
        {"target over the limit", tete(http::verb::get, "/" + std::string(tailleMaxCible, 'a'), 11, {{"Host", hote}}), false, {}, "414 adresse trop longue"},
        // The host is checked before the length: a foreign page learns nothing of the limits.
        {"foreign host and long body", tete(http::verb::post, "/", 11, {{"Host", "evil.example"}}), false, 1000, "403 hôte refusé"},
        // clang-format on
    };
    for (const auto& c : cas) EXPECT_EQ(texte(refusEntete(c.tete, c.enMorceaux, c.longueur, 100)), c.attendu) << c.nom;
}

TEST(Politique, EnTetesEtCadrageDeChaqueReponse) {
    const struct {
        const char* nom;
        http::verb methode;
        unsigned version;
        http::status statut;
        bool garder;  // the connection may stay open
        std::string corpsAttendu;
        std::string longueurAttendue;
        bool garderAttendu;
    } cas[] = {
        // clang-format off
        {"GET", http::verb::get, 11, http::status::ok, true, "abc", "3", true},
        {"HEAD keeps the length of the GET", http::verb::head, 11, http::status::ok, true, "", "3", true},
        {"204 has no body and no length", http::verb::get, 11, http::status::no_content, true, "", "", true},
        {"304 likewise", http::verb::get, 11, http::status::not_modified, true, "", "", true},
        {"closing after a refusal", http::verb::get, 11, http::status::forbidden, false, "abc", "3", false},
        {"HTTP/1.0 closes by default", http::verb::get, 10, http::status::ok, true, "abc", "3", false},
        // clang-format on
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const auto requete = tete(c.methode, "/", c.version, {});
        Reponse reponse{c.statut, c.version};
        reponse.body() = "abc";
        completer(requete, c.garder, reponse);
        EXPECT_EQ(reponse.body(), c.corpsAttendu);
        EXPECT_EQ(reponse[http::field::content_length], c.longueurAttendue);
        EXPECT_EQ(reponse.keep_alive(), c.garderAttendu);
        EXPECT_EQ(reponse.version(), c.version);
        EXPECT_EQ(reponse[http::field::server], signatureServeur);
        EXPECT_EQ(reponse["X-Frame-Options"], "DENY");
        EXPECT_EQ(reponse["X-Content-Type-Options"], "nosniff");
        EXPECT_EQ(reponse["Content-Security-Policy"], "frame-ancestors 'none'");
    }
    // A length the handler set (a file's) is kept, and a reply that closes stays closing.
    Reponse fichier{http::status::ok, 11};
    fichier.content_length(1000);
    fichier.keep_alive(false);
    completer(tete(http::verb::head, "/", 11, {}), true, fichier);
    EXPECT_EQ(fichier[http::field::content_length], "1000");
    EXPECT_FALSE(fichier.keep_alive());
    // A policy the handler set (a page's, a relayed answer's) stays, and the framing one goes beside it.
    Reponse page{http::status::ok, 11};
    page.set("Content-Security-Policy", "sandbox; default-src 'none'");
    completer(tete(http::verb::get, "/", 11, {}), true, page);
    std::vector<std::string> politiques;
    const auto champs = page.equal_range("Content-Security-Policy");
    for (auto champ = champs.first; champ != champs.second; ++champ) politiques.emplace_back(champ->value());
    EXPECT_EQ(politiques, (std::vector<std::string>{"sandbox; default-src 'none'", "frame-ancestors 'none'"}));
}

TEST(Politique, DelaiDUnMorceauEnvoye) {
    const Delais delais{.blocage = 20s, .debitMin = 1000};
    EXPECT_EQ(delais.delaiEnvoi(0), 20s);
    EXPECT_EQ(delais.delaiEnvoi(5000), 25s);
    EXPECT_EQ(Delais{.debitMin = 0}.delaiEnvoi(1 << 20), Delais{}.blocage);
}

}  // namespace
}  // namespace zelvane
