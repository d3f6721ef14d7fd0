// The server in this process, on a free port, with short deadlines: what a client may hold
// and what reaches a handler.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "activite.hpp"
#include "outils.hpp"
#include "serveur.hpp"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
using boost::asio::ip::tcp;
using boost::system::error_code;
using std::chrono::milliseconds;
using namespace std::chrono_literals;
using namespace std::string_literals;
using ReponseLue = http::response<http::string_body>;
using essai::ligneHote;
using essai::requeteBrute;

// The expected values follow grace + octets / debitMin - ecoule, held between zero and blocage.
// With 5000 bytes after 12 s this is 10 + 5 - 12 = 3 s; with a million bytes after 1 s it would be
// 1009 s, so the stall limit of 20 s applies.
TEST(Delais, DelaiDuMorceauSuivant) {
    const Delais delais{.blocage = 20s, .grace = 10s, .debitMin = 1000};
    const struct {
        std::uint64_t octets;
        milliseconds ecoule;
        milliseconds attendu;
    } cas[] = {
        // clang-format off
        {0, 0ms, 10s},         // nothing yet: the grace period
        {0, 4s, 6s},
        {0, 10s, 0ms},         // grace over and nothing came
        {0, 30s, 0ms},
        {5000, 12s, 3s},       // 5 s worth of the minimum pace
        {1'000'000, 1s, 20s},  // well ahead: only the stall limit
        // clang-format on
    };
    for (const auto& c : cas)
        EXPECT_EQ(delais.delaiMorceau(c.octets, c.ecoule), c.attendu) << c.octets << " octets, " << c.ecoule.count();
    // A minimum pace of 0 switches the pace rule off: even after an hour without a byte the full
    // stall limit is granted.
    EXPECT_EQ(Delais{.debitMin = 0}.delaiMorceau(0, 1h), Delais{}.blocage);
}

// A raw client with a deadline on every read.
class Client {
public:
    // A small receive buffer keeps a reply the client does not read from vanishing into it.
    explicit Client(unsigned short port, int tamponReception = 0) {
        // The socket is opened by hand because its receive buffer must be set before connecting,
        // when TCP settles the window it offers.
        flux_.socket().open(tcp::v4());
        // Zero keeps the system's own buffer size.
        if (tamponReception > 0) flux_.socket().set_option(net::socket_base::receive_buffer_size(tamponReception));
        flux_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    }
    // A blocking write on the plain socket, without the stream's deadline. True means that the
    // system took the bytes, not that the server read them; false means that the connection is
    // already broken.
    bool envoyer(std::string_view octets) {
        error_code erreur;
        net::write(flux_.socket(), net::buffer(octets), erreur);
        return !erreur;
    }
    // The next reply, or nothing when the connection ends or the delay passes first.
    // `teteSeule`: the reply to a HEAD, which has no body whatever its head announces.
    std::optional<ReponseLue> lire(milliseconds delai = 5s, bool teteSeule = false) {
        http::response_parser<http::string_body> analyseur;
        // Lifts the parser's default body limit, so that a large reply is not mistaken for a
        // failed one.
        analyseur.body_limit(boost::none);
        // After a HEAD the parser must stop at the blank line; otherwise a head announcing chunks
        // would make it wait for a body that never comes.
        analyseur.skip(teteSeule);
        error_code resultat;
        // Beast applies this deadline to asynchronous operations alone, which is why a read that
        // looks synchronous goes through async_read and a private io_context.
        flux_.expires_after(delai);
        http::async_read(flux_, tampon_, analyseur, [&](error_code e, std::size_t) { resultat = e; });
        // run() leaves the context stopped once it has no work left; without restart() the second
        // read on a client would return at once with nothing done. As run() returns after the
        // handler, the locals captured by reference are still alive.
        contexte_.restart();
        contexte_.run();
        // A timeout, a closed connection and a malformed reply all give nothing; a test that must
        // tell them apart uses attendreFermeture.
        if (resultat) return std::nullopt;
        return analyseur.release();
    }
    // Reads until the server ends the connection (true) or the delay passes (false); counts
    // the bytes that came.
    bool attendreFermeture(milliseconds delai, std::uint64_t* octets = nullptr) {
        // One limit for the whole wait: each read gets what is left of it, so a server that keeps
        // sending cannot prolong the call.
        const auto limite = std::chrono::steady_clock::now() + delai;
        std::array<char, 64 * 1024> morceau;
        for (;;) {
            const auto reste = limite - std::chrono::steady_clock::now();
            if (reste <= 0ms) return false;
            error_code resultat;
            std::size_t lus = 0;
            flux_.expires_after(reste);
            flux_.async_read_some(net::buffer(morceau), [&](error_code e, std::size_t n) {
                resultat = e;
                lus = n;
            });
            contexte_.restart();
            contexte_.run();
            // Counted before the error is looked at, so bytes delivered along with it are not
            // lost. The caller sets the counter to zero, since this adds to it.
            if (octets != nullptr) *octets += lus;
            if (resultat == boost::beast::error::timeout) return false;
            // An orderly end and a reset both count as the server ending the connection.
            if (resultat) return true;
        }
    }
    void fermer() { flux_.close(); }

private:
    // Declared first because flux_ is built on it and must be destroyed before it.
    net::io_context contexte_;
    boost::beast::tcp_stream flux_{contexte_};
    // Kept between calls: bytes read past the end of one reply are the start of the next on the
    // same connection.
    boost::beast::flat_buffer tampon_;
};

// Sends a request on the client's connection and reads the reply; checks its status, its body
// and the headers that every reply carries, refused or served. Nothing when no reply came.
std::optional<ReponseLue> echanger(Client& client, std::string_view octets, unsigned statut, std::string_view corps) {
    // The result is ignored on purpose: a server that refuses on the head may close while the rest
    // is still being sent, and its reply is what matters.
    client.envoyer(octets);
    auto reponse = client.lire();
    // A missing reply is not reported here, so callers must assert on the returned value before
    // using it.
    if (reponse) {
        EXPECT_EQ(reponse->result_int(), statut);
        EXPECT_EQ(reponse->body(), corps);
        EXPECT_EQ((*reponse)["X-Frame-Options"], "DENY");
        EXPECT_EQ((*reponse)["X-Content-Type-Options"], "nosniff");
    }
    return reponse;
}

// Owns a server running on its own thread and a table of routes that make its behaviour visible. A
// test calls demarrer first, talks through Client objects, and TearDown stops the server.
class ServeurEssai : public ::testing::Test {
protected:
    ServeurEssai() {
        // Replies with the size of the body held in memory and counts the call, so a test can
        // prove that a refused request never got this far.
        const auto echo = [this](const Requete& r, Reponse& reponse) {
            ++appels_;
            reponse.body() = "corps " + std::to_string(r.message.body().size());
        };
        // Catches whatever no other route takes, with the default limit of 8192 bytes.
        routeur_.ajouter("/", echo);
        routeur_.ajouter("/gros", echo, 1024 * 1024);
        routeur_.ajouter("/ping", battement);
        // Holds its connection for 1.5 s, nearly four times the 400 ms of courts(), and asks every
        // 20 ms whether the client is still there.
        routeur_.ajouter("/attendre", [this](const Requete& r, Reponse& reponse) {
            // Longer than every deadline unless the client goes away.
            const auto limite = std::chrono::steady_clock::now() + 1500ms;
            while (std::chrono::steady_clock::now() < limite) {
                if (r.canal->clientParti()) {
                    // Tells the test that the handler returned because of the departure and not
                    // because its time was up.
                    clientParti_ = true;
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
            reponse.body() = "fini";
        });
        routeur_.ajouter("/flux", [](const Requete& r, Reponse& reponse) {
            // Pieces that come slower than every deadline, as from a slow upstream.
            Reponse tete{http::status::ok, 11};
            tete.set(http::field::content_type, "image/png");
            // The head goes out here, before any piece; when this or envoyerMorceau returns false
            // the handler has nothing left to do.
            if (!r.canal->commencerFlux(tete)) return;
            // The empty piece matters: in chunked coding a chunk of size zero marks the end of the
            // body, yet "deux " must still follow. Four pauses of 250 ms stretch the reply to
            // about 1 s.
            for (const char* morceau : {"un ", "", "deux ", "trois"}) {
                std::this_thread::sleep_for(250ms);
                if (!r.canal->envoyerMorceau(morceau)) return;
            }
            // Set once the stream has begun, this must not reach the client, which expects exactly
            // "un deux trois".
            reponse.body() = "ignoré";
        });
        // 16 MiB, meant to exceed what the socket buffers absorb, so that sending stalls when the
        // client does not read.
        routeur_.ajouter("/grand", [](const Requete&, Reponse& reponse) { reponse.body().assign(16 << 20, 'g'); });
        routeur_.ajouter(
            "/fichier",
            [this](const Requete& r, Reponse& reponse) {
                ++appels_;
                // What reached the handler: the body file's content, or why it could not be written.
                if (!r.erreurCorps.empty())
                    reponse.body() = "erreur " + r.erreurCorps;
                else if (r.fichierCorps.empty())
                    reponse.body() = "sans fichier";
                else
                    reponse.body() = (r.fichierCorps.parent_path() == recus() ? "" : "ailleurs : ") +
                                     essai::lireFichier(r.fichierCorps);
                // Shows that a body written to a file is not also held in memory: the size is
                // expected to be 0.
                reponse.body() += " ; en mémoire " + std::to_string(r.message.body().size());
                // Moving the file is how a handler keeps it; one left in place is removed by the
                // server.
                if (r.chaineRequete == "garder") fs::rename(r.fichierCorps, garde());
            },
            1024 * 1024,
            CorpsEnFichier{[this] { return recus(); },
                           [](const Requete& r, Reponse& reponse) {
                               // The acceptance function sees the head before any of the body is
                               // written. To refuse, it fills in the reply itself and returns
                               // false.
                               if (r.message.count("X-Refus") == 0) return true;
                               erreurTexte(reponse, http::status::forbidden, "refusé");
                               return false;
                           }});
    }
    fs::path recus() const { return dossier_.chemin() / "reçus"; }
    // Outside recus() but in the same temporary folder, so the rename stays on one file system and
    // the file does not count as left over.
    fs::path garde() const { return dossier_.chemin() / "gardé.tmp"; }
    // The body files left in their folder, once the server is done with them.
    std::vector<std::string> restants() const { return essai::nomsDans(recus()); }
    void demarrer(Delais delais = {}) {
        serveur_ = std::make_unique<Serveur>(delais);
        std::string erreur;
        // Port 0 lets the system pick a free one. Listening starts before the thread does, so
        // port() is known and clients can connect as soon as demarrer returns.
        ASSERT_TRUE(serveur_->ecouter("127.0.0.1", 0, erreur)) << erreur;
        // servir holds its thread until arreter is called, hence a thread of its own.
        fil_ = std::thread([this] { serveur_->servir(routeur_); });
    }
    void TearDown() override {
        // A test that never started a server has nothing to stop.
        if (!serveur_) return;
        // The order matters: arreter makes servir return, join waits for that, and only then may
        // the server be destroyed, as the thread still uses it until its end.
        serveur_->arreter();
        fil_.join();
        serveur_.reset();
    }
    unsigned short port() const { return serveur_->port(); }

    // Short deadlines, so that the tests see them pass.
    static Delais courts() {
        // With debitMin at 2000, a body earns half a second of extra time for each 1000 bytes
        // received.
        return {.inactivite = 400ms,
                .entete = 400ms,
                .blocage = 400ms,
                .grace = 400ms,
                .debitMin = 2000,
                .connexionsMax = 8};
    }

    essai::DossierTemporaire dossier_;
    // Filled in the constructor, before the server thread exists, and left unchanged while it
    // runs.
    Routeur routeur_;
    std::unique_ptr<Serveur> serveur_;
    std::thread fil_;
    // Atomic, like clientParti_, because handlers write it while the test thread reads it.
    std::atomic<int> appels_{0};
    std::atomic<bool> clientParti_{false};
};

TEST_F(ServeurEssai, RequetesRefuseesAvantLeGestionnaire) {
    demarrer();
    // A single header field of 70,000 characters.
    const std::string grandChamp = "X-Grand: " + std::string(70'000, 'x') + "\r\n";
    // Sizes sit just past their limits: 8193 bytes for the site, 1048577 for "/gros", and a chunk
    // of hex 2328, that is 9000 bytes, against 8192. The declared ones send no body, so the
    // refusal must come from the head alone. In the gzip case a complete second request follows;
    // if it were read as one, the count at the end would no longer be 0.
    const struct {
        std::string nom;
        std::string octets;
        unsigned statut;
        std::string corps;
    } cas[] = {
        {"foreign host", requeteBrute("GET / HTTP/1.1\r\nHost: evil.example:47811\r\n"), 403, "hôte refusé\n"},
        {"host without port", requeteBrute("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n"), 403, "hôte refusé\n"},
        {"foreign absolute target", requeteBrute("GET http://evil.example:47811/ HTTP/1.1\r\n" + ligneHote), 403,
         "hôte refusé\n"},
        {"HTTP/1.1 without Host", requeteBrute("GET / HTTP/1.1\r\n"), 400, "requête invalide\n"},
        {"two Host fields", requeteBrute("GET / HTTP/1.1\r\n" + ligneHote + "Host: evil.example\r\n"), 400,
         "requête invalide\n"},
        {"declared body too large for the site",
         requeteBrute("POST / HTTP/1.1\r\n" + ligneHote +
                      "Content-Length: " + std::to_string(limiteCorpsParDefaut + 1) + "\r\n"),
         413, "requête trop volumineuse\n"},
        {"declared body too large for its route",
         requeteBrute("POST /gros HTTP/1.1\r\n" + ligneHote + "Content-Length: 1048577\r\n"), 413,
         "requête trop volumineuse\n"},
        {"declared body beyond every route",
         requeteBrute("POST /gros HTTP/1.1\r\n" + ligneHote + "Content-Length: 99999999999\r\n"), 413,
         "requête trop volumineuse\n"},
        {"chunk too large",
         "POST / HTTP/1.1\r\n" + ligneHote + "Transfer-Encoding: chunked\r\n\r\n2328\r\n" + std::string(9000, 'a') +
             "\r\n0\r\n\r\n",
         413, "requête trop volumineuse\n"},
        {"final coding other than chunked",
         requeteBrute("POST / HTTP/1.1\r\n" + ligneHote + "Transfer-Encoding: gzip\r\n") +
             requeteBrute("GET / HTTP/1.1\r\n" + ligneHote),
         400, "requête invalide\n"},
        {"chunked then gzip",
         requeteBrute("POST / HTTP/1.1\r\n" + ligneHote + "Transfer-Encoding: chunked, gzip\r\n") +
             "5\r\nhello\r\n0\r\n\r\n",
         400, "requête invalide\n"},
        {"target over 8 KB", requeteBrute("GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n" + ligneHote), 414,
         "adresse trop longue\n"},
        {"field too large for the library", requeteBrute("GET / HTTP/1.1\r\n" + ligneHote + grandChamp), 431,
         "en-têtes trop volumineux\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // A new client for each case, since every refusal ends its connection.
        Client client(port());
        const auto reponse = echanger(client, c.octets, c.statut, c.corps);
        ASSERT_TRUE(reponse);
        // The reply itself must announce the closure, which is then observed on the socket.
        EXPECT_FALSE(reponse->keep_alive());
        // Nothing after the refused head is taken as another request.
        EXPECT_TRUE(client.attendreFermeture(5s));
    }
    // The count covers all the cases together.
    EXPECT_EQ(appels_, 0);
}

TEST_F(ServeurEssai, UneFinDeCorpsTropLongueEstRefuseeSurToutesLesRoutes) {
    demarrer();
    // Sent after the final "0" chunk. The body, "hello", is within every limit, so the trailer
    // alone causes the refusal.
    const std::string champ = "X-Fin: " + std::string(64 * 1024, 'x') + "\r\n";
    const struct {
        const char* nom;
        std::string octets;
    } cas[] = {
        {"one trailer field of 64 KiB, body in memory",
         "POST / HTTP/1.1\r\n" + ligneHote + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" + champ + "\r\n"},
        {"same on a route with a larger body", "POST /gros HTTP/1.1\r\n" + ligneHote +
                                                   "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" + champ +
                                                   "\r\n"},
        {"same on a route whose body goes to a file", "POST /fichier HTTP/1.1\r\n" + ligneHote +
                                                          "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" +
                                                          champ + "\r\n"},
        {"many small trailer fields",
         "POST / HTTP/1.1\r\n" + ligneHote + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" +
             [] {
                 std::string champs;
                 // Each line is at most 50 bytes, but 2000 of them come to nearly 99 KB: the limit
                 // must bear on the total and not just on one field.
                 for (int i = 0; i < 2000; ++i)
                     champs += "X-" + std::to_string(i) + ": " + std::string(40, 'y') + "\r\n";
                 return champs;
             }() +
             "\r\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Client client(port());
        const auto reponse = echanger(client, c.octets, 431, "en-têtes trop volumineux\n");
        ASSERT_TRUE(reponse);
        EXPECT_FALSE(reponse->keep_alive());
        EXPECT_TRUE(client.attendreFermeture(5s));
        // On the file route "hello" comes before the trailer, so a file may already exist when the
        // refusal falls; none may remain.
        EXPECT_EQ(restants(), std::vector<std::string>{});
    }
    EXPECT_EQ(appels_, 0);
}

// Handlers that see their client leave return; each slot must come free at once, so that
// clients gone away never keep new connections out.
TEST_F(ServeurEssai, LesClientsPartisLiberentLeurPlaceAuRetourDuGestionnaire) {
    Delais delais = courts();
    // Two slots and two clients per round: a single slot not given back would soon be missed.
    delais.connexionsMax = 2;
    demarrer(delais);
    for (int tour = 0; tour < 3; ++tour) {
        SCOPED_TRACE(tour);
        // Reset each round, or the wait below would end at once on the previous round's flag.
        clientParti_ = false;
        {
            // The inner scope closes both connections when it ends, while their handlers are still
            // in their 1.5 s wait.
            Client un(port());
            Client deux(port());
            un.envoyer(requeteBrute("GET /attendre HTTP/1.1\r\n" + ligneHote));
            deux.envoyer(requeteBrute("GET /attendre HTTP/1.1\r\n" + ligneHote));
            // Gives both requests time to reach their handlers before the clients go.
            std::this_thread::sleep_for(100ms);
        }
        for (int i = 0; i < 100 && !clientParti_; ++i) std::this_thread::sleep_for(10ms);
        // The flag is raised by whichever handler notices first; this pause leaves the other,
        // which looks every 20 ms, time to return as well.
        std::this_thread::sleep_for(100ms);
        Client suivant(port());
        ASSERT_TRUE(echanger(suivant, requeteBrute("GET / HTTP/1.1\r\n" + ligneHote), 200, "corps 0"));
    }
}

// A stop that comes just as the idle round falls due ends the server all the same: the round used
// to set itself again and keep the event loop running for ever (seen on a loaded machine).
TEST(ServeurArret, ArretAuMomentDeLaRonde) {
    // Static, because a thread left running after a failure would still use it once the test has
    // returned.
    static const Routeur routeur;
    Delais delais;
    delais.inactivite = 80ms;  // a round every 10 ms
    for (int essai = 0; essai < 300; ++essai) {
        SCOPED_TRACE(essai);
        auto serveur = std::make_unique<Serveur>(delais);
        std::string erreur;
        ASSERT_TRUE(serveur->ecouter("127.0.0.1", 0, erreur)) << erreur;
        // Shared with the thread, which may outlive this iteration if the server does not stop.
        const auto fini = std::make_shared<std::promise<void>>();
        auto attente = fini->get_future();
        std::thread fil([brut = serveur.get(), fini] {
            brut->servir(routeur);
            fini->set_value();
        });
        // The stop moves by 37 microseconds from one turn to the next, sweeping the 10 ms between
        // two rounds. Turn 270 waits 9990 microseconds and turn 271 starts over at 27, so some
        // stops should fall close to a round.
        std::this_thread::sleep_for(std::chrono::microseconds(essai * 37 % 10000));
        serveur->arreter();
        if (attente.wait_for(5s) != std::future_status::ready) {
            // Left running, with its server, until the test program ends.
            fil.detach();
            // Gives up ownership without destroying: the detached thread is still inside this
            // server.
            static_cast<void>(serveur.release());
            FAIL() << "servir ne rend pas la main après arreter()";
        }
        // The promise is kept, so servir has returned and this join is short.
        fil.join();
    }
}

TEST_F(ServeurEssai, RequetesServies) {
    demarrer();
    // The accepting side of the limits: a body of exactly 8192 bytes or exactly 1 MiB passes. A
    // chunked body counts by its data, 5 + 3 = 8, without the framing. The host name is compared
    // without regard to case, and HTTP/1.0 may leave Host out.
    const struct {
        std::string nom;
        std::string octets;
        std::string corps;
    } cas[] = {
        {"body at the site limit",
         requeteBrute("POST / HTTP/1.1\r\n" + ligneHote, std::string(limiteCorpsParDefaut, 'a')), "corps 8192"},
        {"large body on its route", requeteBrute("POST /gros HTTP/1.1\r\n" + ligneHote, std::string(1024 * 1024, 'a')),
         "corps 1048576"},
        {"chunked body",
         "POST / HTTP/1.1\r\n" + ligneHote + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n",
         "corps 8"},
        {"launcher name in capitals", requeteBrute("GET / HTTP/1.1\r\nHost: LOCALHOST:47811\r\n"), "corps 0"},
        {"HTTP/1.0 without Host", requeteBrute("GET / HTTP/1.0\r\n"), "corps 0"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Client client(port());
        const auto reponse = echanger(client, c.octets, 200, c.corps);
        ASSERT_TRUE(reponse);
        // Added by the server and not by the handler, which sets nothing but a body.
        EXPECT_EQ((*reponse)[http::field::server], signatureServeur);
        EXPECT_EQ((*reponse)["Content-Security-Policy"], "frame-ancestors 'none'");
    }
}

TEST_F(ServeurEssai, CorpsEcritDansUnFichierPuisRetire) {
    demarrer();
    // gardee tells whether the connection survives. It does after a served request, and does not
    // after a refusal, which can leave part of the body unread. The chunk of hex 100001 is 1048577
    // bytes, one past the route's limit. The literals with the s suffix keep the zero byte inside
    // the body, which must reach the file unchanged.
    const struct {
        std::string nom;
        std::string octets;
        unsigned statut;
        std::string corps;
        bool gardee;
    } cas[] = {
        // clang-format off
        {"refused on its head, nothing written", requeteBrute("POST /fichier HTTP/1.1\r\n" + ligneHote + "X-Refus: 1\r\n", "tableau"), 403, "refusé\n", false},
        {"declared length", requeteBrute("POST /fichier HTTP/1.1\r\n" + ligneHote, "tableau\r\n\0fin"s), 200, "tableau\r\n\0fin ; en mémoire 0"s, true},
        {"chunked", "POST /fichier HTTP/1.1\r\n" + ligneHote + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n", 200, "helloabc ; en mémoire 0", true},
        {"no body", requeteBrute("GET /fichier HTTP/1.1\r\n" + ligneHote), 200, "sans fichier ; en mémoire 0", true},
        {"chunks beyond its limit", "POST /fichier HTTP/1.1\r\n" + ligneHote + "Transfer-Encoding: chunked\r\n\r\n100001\r\n" + std::string(0x100001, 'a') + "\r\n0\r\n\r\n", 413, "requête trop volumineuse\n", false},
        // clang-format on
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // The counter runs on over the cases, so each one compares with its value beforehand.
        const int appels = appels_;
        Client client(port());
        const auto reponse = echanger(client, c.octets, c.statut, c.corps);
        ASSERT_TRUE(reponse);
        EXPECT_EQ(reponse->keep_alive(), c.gardee);
        EXPECT_EQ(appels_ - appels, c.statut == 200 ? 1 : 0);
        // Gone before the reply was sent.
        EXPECT_EQ(restants(), std::vector<std::string>{});
    }
}

TEST_F(ServeurEssai, CorpsEnFichierGardeInterrompuOuImpossible) {
    demarrer(courts());
    {
        SCOPED_TRACE("moved away by the handler: kept");
        Client client(port());
        client.envoyer(requeteBrute("POST /fichier?garder HTTP/1.1\r\n" + ligneHote, "à garder"));
        ASSERT_TRUE(client.lire());
        // The reply has been read by now, so the server's clean-up is over and the moved file has
        // outlived it.
        EXPECT_EQ(essai::lireFichier(garde()), "à garder");
        EXPECT_EQ(restants(), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("client gone half-way: removed, no handler");
        Client client(port());
        // Announces 1000 bytes and sends 10, so the server has begun its file and waits for the
        // rest.
        client.envoyer("POST /fichier HTTP/1.1\r\n" + ligneHote + "Content-Length: 1000\r\n\r\nla moitié");
        // Polls for up to a second until the file appears; closing earlier would test nothing.
        for (int i = 0; i < 100 && restants().empty(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(restants().size(), 1u);
        client.fermer();
        for (int i = 0; i < 200 && !restants().empty(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(restants(), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("folder impossible: the handler is told why, the connection goes on");
        fs::remove_all(recus());
        // A plain file now stands where the folder should be, so no file can be created beneath
        // it.
        essai::ecrireFichier(recus(), "pas un dossier");
        Client client(port());
        client.envoyer(requeteBrute("POST /fichier HTTP/1.1\r\n" + ligneHote, "perdu"));
        const auto reponse = client.lire();
        ASSERT_TRUE(reponse);
        // The name after "corps-" is chosen by the server, so the message is checked by its two
        // ends.
        const std::string debut = "erreur " + recus().string() + "/corps-";
        EXPECT_TRUE(reponse->body().starts_with(debut)) << reponse->body();
        EXPECT_TRUE(reponse->body().ends_with(".tmp : Not a directory ; en mémoire 0")) << reponse->body();
        // Works only if the body that could not be stored was still read to its end; left-over
        // bytes would be taken for the start of this request.
        client.envoyer(requeteBrute("GET /ping HTTP/1.1\r\n" + ligneHote));
        const auto suite = client.lire();
        ASSERT_TRUE(suite);
        EXPECT_EQ(suite->result_int(), 204);
    }
    // The kept file and the impossible folder; the interrupted request never reached its handler,
    // and "/ping" has another one.
    EXPECT_EQ(appels_, 2);
}

TEST_F(ServeurEssai, UnHoteRefuseNeBougePasLHorloge) {
    demarrer();
    // A process-wide value that earlier tests may have moved, so it is set to zero first.
    derniereActivite = 0;
    Client etranger(port());
    etranger.envoyer(requeteBrute("GET /ping HTTP/1.1\r\nHost: evil.example:47811\r\n"));
    ASSERT_EQ(etranger.lire()->result_int(), 403);
    // The refusal comes before the "/ping" handler, so a foreign page cannot make the launcher
    // look in use.
    EXPECT_EQ(derniereActivite, 0);
    Client page(port());
    page.envoyer(requeteBrute("GET /ping HTTP/1.1\r\n" + ligneHote));
    ASSERT_EQ(page.lire()->result_int(), 204);
    EXPECT_GT(derniereActivite, 0);
}

TEST_F(ServeurEssai, ConnexionsInactivesEtEnTetesLentsFermes) {
    demarrer(courts());
    // Two ways to be idle: a client that never sends anything, and one that stays silent after
    // being served.
    Client muet(port());
    Client apresRequete(port());
    apresRequete.envoyer(requeteBrute("GET / HTTP/1.1\r\n" + ligneHote));
    ASSERT_TRUE(apresRequete.lire());
    // The limit is 400 ms; the 5 s are a margin for a slow machine.
    EXPECT_TRUE(muet.attendreFermeture(5s));
    EXPECT_TRUE(apresRequete.attendreFermeture(5s));

    // Slowloris: a head that never ends, one line at a time, well within the idle limit.
    Client lent(port());
    bool ferme = false;
    lent.envoyer("GET / HTTP/1.1\r\n" + ligneHote);
    for (int i = 0; i < 40 && !ferme; ++i) {
        std::this_thread::sleep_for(100ms);
        ferme = !lent.envoyer("X-" + std::to_string(i) + ": y\r\n") || lent.attendreFermeture(1ms);
    }
    EXPECT_TRUE(ferme);
    // The one call is from apresRequete: a head that never ends reaches no handler.
    EXPECT_EQ(appels_, 1);
}

TEST_F(ServeurEssai, CorpsTropLentFermeCorpsRegulierServi) {
    demarrer(courts());
    Client goutte(port());
    goutte.envoyer("POST /gros HTTP/1.1\r\n" + ligneHote + "Content-Length: 100000\r\n\r\n");
    bool ferme = false;
    for (int i = 0; i < 40 && !ferme; ++i) {
        std::this_thread::sleep_for(100ms);
        ferme = !goutte.envoyer("0123456789") || goutte.attendreFermeture(1ms);
    }
    EXPECT_TRUE(ferme);

    // Longer in all than every deadline, but moving: served.
    Client regulier(port());
    regulier.envoyer("POST /gros HTTP/1.1\r\n" + ligneHote + "Content-Length: 40000\r\n\r\n");
    // Twenty pieces of 2000 bytes make the 40000 announced, over about 2 s. That is close to 20000
    // bytes per second, ten times the minimum pace, with gaps of 100 ms against a stall limit of
    // 400.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(regulier.envoyer(std::string(2000, 'r')));
    }
    const auto reponse = regulier.lire();
    ASSERT_TRUE(reponse);
    EXPECT_EQ(reponse->body(), "corps 40000");
    // The regular client alone is counted; the other sent at most 400 of its 100000 bytes, so its
    // body was never complete.
    EXPECT_EQ(appels_, 1);
}

TEST_F(ServeurEssai, UnGestionnaireLongNEstPasCoupeEtVoitLeClientPartir) {
    demarrer(courts());
    Client patient(port());
    patient.envoyer(requeteBrute("GET /attendre HTTP/1.1\r\n" + ligneHote));
    // The reply comes after 1.5 s, when the 400 ms deadlines have passed: they bear on the
    // client's side of the exchange, not on the handler's work.
    const auto reponse = patient.lire();
    ASSERT_TRUE(reponse);
    EXPECT_EQ(reponse->body(), "fini");
    // A client that just waits in silence must not be taken for one that left.
    EXPECT_FALSE(clientParti_);

    Client presse(port());
    presse.envoyer(requeteBrute("GET /attendre HTTP/1.1\r\n" + ligneHote));
    // Lets the handler start, so that the departure happens during its wait.
    std::this_thread::sleep_for(100ms);
    presse.fermer();
    for (int i = 0; i < 100 && !clientParti_; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(clientParti_);
}

TEST_F(ServeurEssai, ReponseEnMorceauxPlusLongueQueLesDelais) {
    demarrer(courts());
    for (const char* version : {"1.1", "1.0"}) {
        SCOPED_TRACE(version);
        Client client(port());
        client.envoyer(requeteBrute(std::string("GET /flux HTTP/") + version + "\r\n" + ligneHote));
        // With HTTP/1.0 the end of the connection marks the end of the body, so this returns once
        // the server has closed.
        const auto reponse = client.lire();
        ASSERT_TRUE(reponse);
        EXPECT_EQ(reponse->result_int(), 200);
        // Shows that the empty piece did not cut the body short and that the text set after the
        // stream was dropped.
        EXPECT_EQ(reponse->body(), "un deux trois");
        EXPECT_EQ((*reponse)[http::field::content_type], "image/png");
        EXPECT_EQ((*reponse)["X-Frame-Options"], "DENY");
        // HTTP/1.0 has no chunks: there the body, read whole above, ended with the connection.
        if (std::string_view(version) == "1.1") {
            // The connection goes on after the last chunk.
            client.envoyer(requeteBrute("GET / HTTP/1.1\r\n" + ligneHote));
            const auto suite = client.lire();
            ASSERT_TRUE(suite);
            EXPECT_EQ(suite->body(), "corps 0");
        }
    }
}

TEST_F(ServeurEssai, HeadSurUneReponseEnMorceauxNeRecoitQueLaTete) {
    demarrer(courts());
    for (const char* version : {"1.1", "1.0"}) {
        SCOPED_TRACE(version);
        const bool enMorceaux = std::string_view(version) == "1.1";
        Client client(port());
        client.envoyer(requeteBrute(std::string("HEAD /flux HTTP/") + version + "\r\n" + ligneHote));
        // The second argument tells the parser to expect no body, whatever the head announces.
        const auto tete = client.lire(5s, true);
        ASSERT_TRUE(tete);
        // The head a GET would get.
        EXPECT_EQ(tete->result_int(), 200);
        EXPECT_EQ((*tete)[http::field::content_type], "image/png");
        // An HTTP/1.0 head must not announce chunks, which that version does not have; the absent
        // field reads as an empty string.
        EXPECT_EQ((*tete)[http::field::transfer_encoding], enMorceaux ? "chunked" : "");
        EXPECT_EQ(tete->keep_alive(), enMorceaux);
        if (enMorceaux) {
            // No chunk follows: the next reply on the connection is read as one.
            client.envoyer(requeteBrute("GET / HTTP/1.1\r\n" + ligneHote));
            const auto suite = client.lire();
            ASSERT_TRUE(suite);
            EXPECT_EQ(suite->body(), "corps 0");
        } else {
            std::uint64_t apres = 0;
            EXPECT_TRUE(client.attendreFermeture(5s, &apres));
            EXPECT_EQ(apres, 0u);
        }
    }
}

TEST_F(ServeurEssai, UneReponseQueLeClientNeLitPasEstAbandonnee) {
    demarrer(courts());
    // A receive buffer of 32 KiB fills quickly, so the server soon finds that it cannot send any
    // more.
    Client sourd(port(), 32 * 1024);
    sourd.envoyer(requeteBrute("GET /grand HTTP/1.1\r\n" + ligneHote));
    // Five times the stall limit without reading, long enough for the server to give up.
    std::this_thread::sleep_for(2s);
    std::uint64_t recus = 0;
    EXPECT_TRUE(sourd.attendreFermeture(10s, &recus));
    // What is read now was already in transit when the server gave up. The full 16 MiB would mean
    // that it had waited for the client.
    EXPECT_LT(recus, 16u << 20);
}

TEST_F(ServeurEssai, AuPlafondLaConnexionInactiveLaPlusAncienneCedeSaPlace) {
    Delais delais = courts();
    // Raised so that the idle deadline cannot be what closes the first connection below.
    delais.inactivite = 30s;
    delais.connexionsMax = 4;
    demarrer(delais);
    // Held by pointer because a Client, which owns an io_context, can be neither copied nor moved.
    std::vector<std::unique_ptr<Client>> inactives;
    for (int i = 0; i < 4; ++i) {
        inactives.push_back(std::make_unique<Client>(port()));
        // The gaps make it certain which connection is the oldest.
        std::this_thread::sleep_for(50ms);
    }
    Client page(port());
    page.envoyer(requeteBrute("GET / HTTP/1.1\r\n" + ligneHote));
    const auto reponse = page.lire();
    ASSERT_TRUE(reponse);
    EXPECT_EQ(reponse->body(), "corps 0");
    // The first to connect is given up for the newcomer, and the next one stays open: one place is
    // needed, so one connection is closed.
    EXPECT_TRUE(inactives[0]->attendreFermeture(2s));
    EXPECT_FALSE(inactives[1]->attendreFermeture(300ms));
}

TEST_F(ServeurEssai, AuPlafondDesConnexionsOccupeesNeSontPasCoupees) {
    Delais delais = courts();
    delais.connexionsMax = 2;
    demarrer(delais);
    std::vector<std::unique_ptr<Client>> occupees;
    for (int i = 0; i < 2; ++i) {
        occupees.push_back(std::make_unique<Client>(port()));
        occupees.back()->envoyer(requeteBrute("GET /attendre HTTP/1.1\r\n" + ligneHote));
    }
    // Both requests must be in their handlers by now; a connection still idle could be given up
    // for the newcomer.
    std::this_thread::sleep_for(200ms);
    Client enTrop(port());
    enTrop.envoyer(requeteBrute("GET / HTTP/1.1\r\n" + ligneHote));
    // The busy handlers finish after about 1.5 s and this read waits 5 s, so a newcomer merely
    // kept waiting would have been served. No reply means that it was turned away.
    EXPECT_FALSE(enTrop.lire());
    for (auto& client : occupees) {
        // Both replies arrive whole, although the server was full when the third client came.
        const auto reponse = client->lire();
        ASSERT_TRUE(reponse);
        EXPECT_EQ(reponse->body(), "fini");
    }
}

}  // namespace
}  // namespace zelvane
