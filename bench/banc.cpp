// Load client of bench/launcher.
//   zelvane-banc <launcher>: starts the launcher, then prints on one line
//     <ms from exec to first answer> <RSS kB after 10 000 requests> <requests/s over 16 keep-alive connections>
//     <RSS kB with 500 idle connections open> <threads then> <ms of a fresh /ping, none idle>
//     <ms of a fresh /ping with the 500 idle connections open> <RSS kB at rest, after the first answer>
//   zelvane-banc attendre: waits until a server answers /ping on the port.
//   zelvane-banc garder <n> | neuves <n>: n requests for /ping on one kept-alive connection, or
//     each on a new connection (what bench/launcher counts the server's system calls for).
//   zelvane-banc debit <server pid> <n> <threads>: n requests for /ping, each on a new connection,
//     shared among client threads; prints <connections/s> <server CPU µs per connection> (user and
//     system time of all its threads, those that ended included).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using Horloge = std::chrono::steady_clock;

namespace {

const tcp::endpoint adresse(boost::asio::ip::make_address("127.0.0.1"), 47811);

class Client {
public:
    bool connecter() {
        boost::system::error_code erreur;
        socket_.connect(adresse, erreur);
        return !erreur;
    }
    // One GET; true when answered.
    bool obtenir(const char* cible) {
        http::request<http::empty_body> requete{http::verb::get, cible, 11};
        requete.set(http::field::host, "127.0.0.1:47811");
        boost::system::error_code erreur;
        http::write(socket_, requete, erreur);
        if (erreur) return false;
        http::response<http::string_body> reponse;
        http::read(socket_, tampon_, reponse, erreur);
        return !erreur;
    }

private:
    boost::asio::io_context contexte_;
    tcp::socket socket_{contexte_};
    boost::beast::flat_buffer tampon_;
};

// A figure of /proc/<pid>/status ("VmRSS:", "Threads:").
long etat(pid_t pid, const std::string& cle) {
    std::ifstream statut("/proc/" + std::to_string(pid) + "/status");
    for (std::string ligne; std::getline(statut, ligne);)
        if (ligne.rfind(cle, 0) == 0) return std::strtol(ligne.c_str() + cle.size(), nullptr, 10);
    return -1;
}

// Median time of a /ping on a fresh connection, in ms.
double pingFrais() {
    std::vector<double> durees;
    for (int i = 0; i < 51; ++i) {
        const auto debut = Horloge::now();
        Client client;
        if (!client.connecter() || !client.obtenir("/ping")) return -1;
        durees.push_back(std::chrono::duration<double, std::milli>(Horloge::now() - debut).count());
    }
    std::sort(durees.begin(), durees.end());
    return durees[durees.size() / 2];
}

// Waits up to 10 s for a server to answer /ping.
bool attendreReponse() {
    const auto debut = Horloge::now();
    for (;;) {
        Client client;
        if (client.connecter() && client.obtenir("/ping")) return true;
        if (Horloge::now() - debut > std::chrono::seconds(10)) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

int requetes(const std::string& mode, long n) {
    if (mode == "garder") {
        Client client;
        if (!client.connecter()) return 1;
        for (long i = 0; i < n; ++i)
            if (!client.obtenir("/ping")) return 1;
        return 0;
    }
    for (long i = 0; i < n; ++i) {
        Client client;
        if (!client.connecter() || !client.obtenir("/ping")) return 1;
    }
    return 0;
}

// CPU time a process has used so far, all its threads, in ns.
long long tempsProcesseur(pid_t pid) {
    clockid_t horloge;
    timespec t{};
    if (clock_getcpuclockid(pid, &horloge) != 0 || clock_gettime(horloge, &t) != 0) return -1;
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

int debit(pid_t serveur, long n, int nombreFils) {
    std::atomic<long> restantes{n};
    std::atomic<bool> echec{false};
    const long long cpuAvant = tempsProcesseur(serveur);
    const auto debut = Horloge::now();
    std::vector<std::thread> fils;
    for (int i = 0; i < nombreFils; ++i)
        fils.emplace_back([&] {
            while (restantes.fetch_sub(1) > 0) {
                Client client;
                if (!client.connecter() || !client.obtenir("/ping")) {
                    echec = true;
                    return;
                }
            }
        });
    for (auto& f : fils) f.join();
    const double secondes = std::chrono::duration<double>(Horloge::now() - debut).count();
    const long long cpuApres = tempsProcesseur(serveur);
    if (echec || cpuAvant < 0 || cpuApres < 0) {
        std::cerr << "débit : une connexion sans réponse, ou le temps processeur du serveur illisible\n";
        return 1;
    }
    std::printf("%.0f %.1f\n", static_cast<double>(n) / secondes,
                static_cast<double>(cpuApres - cpuAvant) / 1000.0 / static_cast<double>(n));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "attendre") return attendreReponse() ? 0 : 1;
    if (argc == 3) return requetes(argv[1], std::strtol(argv[2], nullptr, 10));
    if (argc == 5 && std::string(argv[1]) == "debit")
        return debit(static_cast<pid_t>(std::strtol(argv[2], nullptr, 10)), std::strtol(argv[3], nullptr, 10),
                     static_cast<int>(std::strtol(argv[4], nullptr, 10)));
    if (argc != 2) {
        std::cerr << "usage : zelvane-banc <lanceur> | attendre | garder <n> | neuves <n> | debit <pid> <n> <fils>\n";
        return 2;
    }
    const std::filesystem::path donnees =
        std::filesystem::temp_directory_path() / ("zelvane-banc-" + std::to_string(getpid()));
    std::filesystem::create_directories(donnees);
    ::setenv("LOCALAPPDATA", donnees.c_str(), 1);

    char* arguments[] = {argv[1], const_cast<char*>("-sans-navigateur"), nullptr};
    pid_t pid = 0;
    const auto debut = Horloge::now();
    if (posix_spawn(&pid, argv[1], nullptr, nullptr, arguments, environ) != 0) {
        std::cerr << "impossible de lancer " << argv[1] << "\n";
        return 1;
    }
    if (!attendreReponse()) {
        std::cerr << "le lanceur ne répond pas\n";
        ::kill(pid, SIGKILL);
        return 1;
    }
    const double demarrageMs = std::chrono::duration<double, std::milli>(Horloge::now() - debut).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long rssRepos = etat(pid, "VmRSS:");

    // 10 000 requests, one connection (hence one server thread) each.
    const char* cibles[] = {"/editor/", "/player/player.js", "/ping", "/editor/editor.js"};
    for (int i = 0; i < 10'000; ++i) {
        Client client;
        if (!client.connecter() || !client.obtenir(cibles[i % 4])) {
            std::cerr << "requête " << i << " sans réponse\n";
            ::kill(pid, SIGKILL);
            return 1;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long rss = etat(pid, "VmRSS:");

    std::atomic<long> reponses{0};
    std::atomic<bool> fin{false};
    std::vector<std::thread> fils;
    for (int i = 0; i < 16; ++i)
        fils.emplace_back([&] {
            Client client;
            if (!client.connecter()) return;
            while (!fin && client.obtenir("/player/player.js")) ++reponses;
        });
    const auto duree = std::chrono::seconds(5);
    std::this_thread::sleep_for(duree);
    fin = true;
    for (auto& f : fils) f.join();

    // Idle connections, as a misbehaving local program would hold them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double pingSeul = pingFrais();
    std::vector<std::unique_ptr<Client>> inactives;
    for (int i = 0; i < 500; ++i) {
        inactives.push_back(std::make_unique<Client>());
        inactives.back()->connecter();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long rssInactives = etat(pid, "VmRSS:");
    const long fils500 = etat(pid, "Threads:");
    const double pingInactives = pingFrais();

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(donnees);
    std::printf("%.1f %ld %.0f %ld %ld %.3f %.3f %ld\n", demarrageMs, rss,
                static_cast<double>(reponses) / static_cast<double>(duree.count()), rssInactives, fils500, pingSeul,
                pingInactives, rssRepos);
    return 0;
}
