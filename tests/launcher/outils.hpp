#pragma once
// The launcher test helper, shared by unit and integration tests: a throw-away folder, file
// reading and writing, a child process (the launcher itself) with its own environment and
// captured output, and a small HTTP client.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace essai {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using ReponseHttp = http::response<http::string_body>;

constexpr unsigned short portLanceur = 47811;

class DossierTemporaire {
public:
    DossierTemporaire();
    ~DossierTemporaire();
    DossierTemporaire(const DossierTemporaire&) = delete;
    DossierTemporaire& operator=(const DossierTemporaire&) = delete;
    const fs::path& chemin() const { return chemin_; }

private:
    fs::path chemin_;
};

std::string lireFichier(const fs::path& fichier);
void ecrireFichier(const fs::path& fichier, const std::string& contenu);
// The names of a folder's entries, sorted; none when it is not a folder.
std::vector<std::string> nomsDans(const fs::path& dossier);
// An executable shell script.
void ecrireScript(const fs::path& fichier, const std::string& corps);

// A child process; killed (with its process group) when the object goes away.
class Processus {
public:
    // Variables of `environnement` are set (empty value: removed) on top of ours.
    Processus(const std::vector<std::string>& commande, const std::map<std::string, std::string>& environnement,
              const fs::path& sortie, const fs::path& erreurs);
    ~Processus();
    Processus(const Processus&) = delete;
    Processus& operator=(const Processus&) = delete;

    // The exit status, or nothing if still running after the delay.
    std::optional<int> attendreFin(std::chrono::milliseconds delai);
    bool enCours();
    void tuer();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::optional<int> statut_;
};

// Polls until something accepts connections on the port (true) or the delay passes.
bool attendrePort(unsigned short port, std::chrono::milliseconds delai, const std::string& hote = "127.0.0.1");
// Polls until nothing accepts connections on the port.
bool attendrePortLibre(unsigned short port, std::chrono::milliseconds delai);
// Polls until the file exists and is not empty.
bool attendreFichier(const fs::path& fichier, std::chrono::milliseconds delai);
// Polls until the process is gone, or dead and waiting to be reaped.
bool attendreFinProcessus(int pid, std::chrono::milliseconds delai);

// A keep-alive connection to the launcher.
class Connexion {
public:
    explicit Connexion(unsigned short port = portLanceur);
    ReponseHttp envoyer(http::verb methode, const std::string& cible,
                        const std::map<std::string, std::string>& entetes = {}, const std::string& corps = "");
    // Sends the request without waiting for the reply (a client that goes away before it).
    void ecrire(http::verb methode, const std::string& cible, const std::map<std::string, std::string>& entetes = {},
                const std::string& corps = "");
    tcp::socket& socket() { return socket_; }

private:
    boost::asio::io_context contexte_;
    tcp::socket socket_{contexte_};
    boost::beast::flat_buffer tampon_;
};

// One request on a fresh connection.
ReponseHttp demander(http::verb methode, const std::string& cible,
                     const std::map<std::string, std::string>& entetes = {}, const std::string& corps = "");

// The value of a header, empty when absent.
std::string entete(const ReponseHttp& reponse, http::field champ);
std::string entete(const ReponseHttp& reponse, std::string_view nom);
bool aEntete(const ReponseHttp& reponse, http::field champ);

// The Host line of a request from the launcher's own pages.
inline const std::string ligneHote = "Host: 127.0.0.1:47811\r\n";
// A request as raw bytes: the head's lines, Content-Length when there is a body, the blank
// line, the body.
std::string requeteBrute(std::string_view tete, std::string_view corps = "");

// Raw bytes on a fresh connection, then the reply (nothing if the connection ends first).
std::optional<ReponseHttp> demanderBrut(const std::string& octets);

// A program that is not the launcher holding the port: it never accepts (frozen), or it
// answers every request with a page of its own (foreign).
class AutreDetenteur {
public:
    explicit AutreDetenteur(bool repond);
    ~AutreDetenteur();

private:
    boost::asio::io_context contexte_;
    tcp::acceptor accepteur_{contexte_};
    std::atomic<bool> fin_{false};
    std::thread fil_;
};

// The lines of a journal, without their time stamps ("page /editor/").
std::vector<std::string> messagesJournal(const fs::path& journal);

}  // namespace essai
