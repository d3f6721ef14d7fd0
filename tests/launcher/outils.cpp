/*
 * Gives the launcher tests temporary folders, child processes, polling waits, an HTTP client and a
 * rival holder of the launcher's port. Processus starts a program in its own process group;
 * waiting and killing share the status kept in statut_, so the child is reaped once. The waits all
 * run through one polling loop. demander opens a new Connexion for a single exchange, whereas a
 * Connexion used directly keeps its socket and read buffer from one request to the next.
 * AutreDetenteur may answer from a thread, which its destructor wakes and joins.
 */
#include "outils.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace essai {

DossierTemporaire::DossierTemporaire() {
    std::string modele = (fs::temp_directory_path() / "zelvane-essai-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so modele then holds the real path.
    if (::mkdtemp(modele.data()) == nullptr) throw std::runtime_error("mkdtemp");
    chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
    std::error_code ignoree;
    // The error_code overload keeps the destructor from throwing over a file that cannot be
    // removed.
    fs::remove_all(chemin_, ignoree);
}

// A file that cannot be opened reads as an empty string, which attendreFinProcessus relies on.
// Binary mode keeps every carriage return.
std::string lireFichier(const fs::path& fichier) {
    std::ifstream flux(fichier, std::ios::binary);
    std::ostringstream contenu;
    contenu << flux.rdbuf();
    return contenu.str();
}

void ecrireFichier(const fs::path& fichier, const std::string& contenu) {
    fs::create_directories(fichier.parent_path());
    std::ofstream(fichier, std::ios::binary) << contenu;
}

std::vector<std::string> nomsDans(const fs::path& dossier) {
    std::vector<std::string> noms;
    if (fs::is_directory(dossier))
        for (const auto& entree : fs::directory_iterator(dossier)) noms.push_back(entree.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare whole lists. A missing
    // folder gives an empty list.
    std::sort(noms.begin(), noms.end());
    return noms;
}

void ecrireScript(const fs::path& fichier, const std::string& corps) {
    ecrireFichier(fichier, "#!/bin/sh\n" + corps + "\n");
    // Replaces the permissions with 0750; without the execute bit the script could not be started.
    fs::permissions(fichier, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

Processus::Processus(const std::vector<std::string>& commande, const std::map<std::string, std::string>& environnement,
                     const fs::path& sortie, const fs::path& erreurs) {
    std::map<std::string, std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string entree(*v);
        const auto egal = entree.find('=');
        if (egal != std::string::npos) variables[entree.substr(0, egal)] = entree.substr(egal + 1);
    }
    for (const auto& [nom, valeur] : environnement) {
        // An empty value removes an inherited variable, as with {"DISPLAY", ""}; a variable can
        // therefore not be passed on as empty.
        if (valeur.empty())
            variables.erase(nom);
        else
            variables[nom] = valeur;
    }
    std::vector<std::string> textes;
    for (const auto& [nom, valeur] : variables) textes.push_back(nom + "=" + valeur);
    std::vector<char*> envp;
    // Pointers are taken once textes is complete, since a later push_back could move the strings
    // and leave them dangling.
    for (std::string& t : textes) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::vector<std::string> copie = commande;
    std::vector<char*> argv;
    for (std::string& a : copie) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributs;
    posix_spawnattr_init(&attributs);
    // Its own process group, so that whatever it starts goes away with it.
    posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's pid, which is what lets tuer signal
    // -pid_.
    posix_spawnattr_setpgroup(&attributs, 0);
    const int e = posix_spawnp(&pid_, argv[0], &actions, &attributs, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributs);
    // posix_spawnp returns its error number instead of setting errno.
    if (e != 0) throw std::runtime_error(std::string("posix_spawnp: ") + std::strerror(e));
}

Processus::~Processus() { tuer(); }

// Gives nothing if the delay runs out. A process ended by a signal yields 128 plus its number, so
// SIGKILL (9) gives 137. Once statut_ is set, waitpid is not called again, as the pid no longer
// belongs to this child.
std::optional<int> Processus::attendreFin(std::chrono::milliseconds delai) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    while (!statut_) {
        int etat = 0;
        const pid_t fini = ::waitpid(pid_, &etat, WNOHANG);
        if (fini == pid_) {
            statut_ = WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
            break;
        }
        if (std::chrono::steady_clock::now() >= limite) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return statut_;
}

// A zero delay still polls once, and reaps the child if it has ended.
bool Processus::enCours() { return !attendreFin(std::chrono::milliseconds(0)); }

void Processus::tuer() {
    // Makes a second call, such as the destructor's after an explicit tuer, do nothing: negating
    // the -1 set below would signal process 1. The group is killed even when its leader has
    // already ended, because its children may live on.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    if (!statut_) {
        int etat = 0;
        ::waitpid(pid_, &etat, 0);
        statut_ = 128 + SIGKILL;
    }
    pid_ = -1;
}

namespace {

// Each probe is a real connection, closed at once, that the listener sees. hote must be a numeric
// address, as make_address resolves no names.
bool accepte(unsigned short port, const std::string& hote) {
    boost::asio::io_context contexte;
    tcp::socket socket(contexte);
    boost::system::error_code erreur;
    socket.connect(tcp::endpoint(boost::asio::ip::make_address(hote), port), erreur);
    return !erreur;
}

template <class Condition>
bool attendre(std::chrono::milliseconds delai, Condition condition) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    for (;;) {
        // Tested before the deadline, so a zero delay still gets one try and a success during the
        // last sleep counts.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

bool attendrePort(unsigned short port, std::chrono::milliseconds delai, const std::string& hote) {
    return attendre(delai, [&] { return accepte(port, hote); });
}

bool attendrePortLibre(unsigned short port, std::chrono::milliseconds delai) {
    return attendre(delai, [&] { return !accepte(port, "127.0.0.1"); });
}

bool attendreFichier(const fs::path& fichier, std::chrono::milliseconds delai) {
    return attendre(delai, [&] {
        std::error_code ignoree;
        // On error file_size returns the largest uintmax_t, which is above 0, so the error code
        // must be checked too, and after the call that sets it.
        return fs::file_size(fichier, ignoree) > 0 && !ignoree;
    });
}

bool attendreFinProcessus(int pid, std::chrono::milliseconds delai) {
    return attendre(delai, [&] {
        const std::string etat = lireFichier(fs::path("/proc") / std::to_string(pid) / "stat");
        // The name in parentheses may itself contain ")", so the last one is sought. In "4242 (sh)
        // Z 1" it is at 8 and the state at 10. A zombie counts as ended, as does a stat file that
        // is gone.
        const auto fin = etat.rfind(')');
        return fin == std::string::npos || etat.substr(fin + 2, 1) == "Z";
    });
}

Connexion::Connexion(unsigned short port) {
    socket_.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
}

// Sends without reading the reply, so a test can drop the connection while the request is being
// handled.
void Connexion::ecrire(http::verb methode, const std::string& cible, const std::map<std::string, std::string>& entetes,
                       const std::string& corps) {
    http::request<http::string_body> requete{methode, cible, 11};
    requete.set(http::field::host, "127.0.0.1:47811");
    // set replaces, so a "Host" given by the test takes the place of the default above.
    for (const auto& [nom, valeur] : entetes) requete.set(nom, valeur);
    requete.body() = corps;
    // A POST with no body still announces a length of 0.
    if (!corps.empty() || methode == http::verb::post) requete.prepare_payload();
    http::write(socket_, requete);
}

ReponseHttp Connexion::envoyer(http::verb methode, const std::string& cible,
                               const std::map<std::string, std::string>& entetes, const std::string& corps) {
    ecrire(methode, cible, entetes, corps);
    http::response_parser<http::string_body> analyseur;
    // A HEAD reply may announce a length but carries no body; without this the parser would wait
    // for one.
    analyseur.skip(methode == http::verb::head);
    http::read(socket_, tampon_, analyseur);
    return analyseur.release();
}

ReponseHttp demander(http::verb methode, const std::string& cible, const std::map<std::string, std::string>& entetes,
                     const std::string& corps) {
    Connexion connexion;
    return connexion.envoyer(methode, cible, entetes, corps);
}

// tete must end with the line break of its last header, since just the blank line is added here. A
// body of "abc" adds "Content-Length: 3".
std::string requeteBrute(std::string_view tete, std::string_view corps) {
    std::string texte(tete);
    if (!corps.empty()) texte += "Content-Length: " + std::to_string(corps.size()) + "\r\n";
    return texte + "\r\n" + std::string(corps);
}

std::optional<ReponseHttp> demanderBrut(const std::string& octets) {
    Connexion connexion;
    boost::asio::write(connexion.socket(), boost::asio::buffer(octets));
    boost::beast::flat_buffer tampon;
    http::response_parser<http::string_body> analyseur;
    boost::system::error_code erreur;
    http::read(connexion.socket(), tampon, analyseur, erreur);
    // A connection closed without a full reply gives nothing; a failed connect or write throws
    // instead.
    if (erreur) return std::nullopt;
    return analyseur.release();
}

AutreDetenteur::AutreDetenteur(bool repond) {
    accepteur_.open(tcp::v4());
    // Even one that allows address reuse must not let the launcher in.
    accepteur_.set_option(tcp::acceptor::reuse_address(true));
    accepteur_.bind(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), portLanceur));
    accepteur_.listen();
    // Without the thread, connections still succeed through the listen queue but get no answer.
    if (!repond) return;
    fil_ = std::thread([this] {
        for (;;) {
            boost::system::error_code erreur;
            tcp::socket socket(contexte_);
            accepteur_.accept(socket, erreur);
            if (erreur || fin_) return;
            boost::beast::flat_buffer tampon;
            http::request<http::string_body> requete;
            http::read(socket, tampon, requete, erreur);
            http::response<http::string_body> reponse{http::status::ok, 11};
            reponse.set(http::field::content_type, "text/html");
            reponse.keep_alive(false);
            reponse.body() = "<p>autre</p>\r\n";
            reponse.prepare_payload();
            http::write(socket, reponse, erreur);
        }
    });
}

AutreDetenteur::~AutreDetenteur() {
    if (fil_.joinable()) {
        // Wakes the blocked accept with a last connection.
        fin_ = true;
        boost::system::error_code ignoree;
        tcp::socket reveil(contexte_);
        reveil.connect(accepteur_.local_endpoint(), ignoree);
        // The thread uses the acceptor and contexte_, so it must end before the members are
        // destroyed.
        fil_.join();
    }
}

// An absent header and an empty one both give an empty string; aEntete tells them apart.
std::string entete(const ReponseHttp& reponse, http::field champ) {
    const auto trouve = reponse.find(champ);
    return trouve == reponse.end() ? std::string() : std::string(trouve->value());
}

std::string entete(const ReponseHttp& reponse, std::string_view nom) {
    const auto trouve = reponse.find(nom);
    return trouve == reponse.end() ? std::string() : std::string(trouve->value());
}

bool aEntete(const ReponseHttp& reponse, http::field champ) { return reponse.find(champ) != reponse.end(); }

std::vector<std::string> messagesJournal(const fs::path& journal) {
    static const std::regex ligne(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
    std::vector<std::string> messages;
    std::istringstream flux(lireFichier(journal));
    for (std::string texte; std::getline(flux, texte);) {
        std::smatch trouve;
        // A line without a valid stamp is kept under a prefix, so that it fails the comparison
        // visibly instead of vanishing.
        messages.push_back(std::regex_match(texte, trouve, ligne) ? trouve[1].str() : "LIGNE MAL FORMÉE : " + texte);
    }
    return messages;
}

}  // namespace essai
