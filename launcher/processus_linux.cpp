#include "processus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <ranges>
#include <system_error>
#include <thread>

#include "systeme.hpp"

extern char** environ;

namespace zelvane {

namespace {

// The parts of a spawn request, released whatever happens.
class Preparation {
public:
    Preparation() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributs_);
    }
    ~Preparation() {
        posix_spawnattr_destroy(&attributs_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    Preparation(const Preparation&) = delete;
    Preparation& operator=(const Preparation&) = delete;

    // Returns 0 or the errno of the step that failed. With a `sortie` descriptor the child's
    // standard output goes there instead of /dev/null.
    int preparer(int sortie = -1) {
        for (const int flux : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            const int mode = flux == STDIN_FILENO ? O_RDONLY : O_WRONLY;
            const int e = flux == STDOUT_FILENO && sortie >= 0
                              ? posix_spawn_file_actions_adddup2(&actions_, sortie, flux)
                              : posix_spawn_file_actions_addopen(&actions_, flux, "/dev/null", mode, 0);
            if (e) return e;
        }
        // Our sockets and the journal are not close-on-exec: a browser that kept the listening
        // socket would hold the port after we exit and block the next start.
        if (const int e = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) return e;
        // A clean signal state: ignored signals and the blocked mask would otherwise survive exec.
        sigset_t tous;
        sigfillset(&tous);
        sigdelset(&tous, SIGKILL);
        sigdelset(&tous, SIGSTOP);
        sigset_t aucun;
        sigemptyset(&aucun);
        if (const int e = posix_spawnattr_setsigdefault(&attributs_, &tous)) return e;
        if (const int e = posix_spawnattr_setsigmask(&attributs_, &aucun)) return e;
        return posix_spawnattr_setflags(&attributs_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }

    // The child leads a process group of its own, so that whatever it starts can be ended with it.
    int nouveauGroupe() {
        short drapeaux = 0;
        if (const int e = posix_spawnattr_getflags(&attributs_, &drapeaux)) return e;
        if (const int e = posix_spawnattr_setpgroup(&attributs_, 0)) return e;
        return posix_spawnattr_setflags(&attributs_, drapeaux | POSIX_SPAWN_SETPGROUP);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributs() const { return &attributs_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributs_;
};

Demarrage echec(int numero) { return {false, 0, texteErreurSysteme(numero)}; }

class Descripteur {
public:
    explicit Descripteur(int d = -1) : d_(d) {}
    ~Descripteur() { fermer(); }
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;
    int get() const { return d_; }
    void fermer() {
        if (d_ >= 0) ::close(d_);
        d_ = -1;
    }

private:
    int d_;
};

// argv for exec: the program, the arguments, a null pointer; valid while the texts live.
std::vector<char*> vecteurArguments(const std::string& programme, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programme.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

enum class Lecture { donnees, rien, fermee };

// Reads what the pipe holds without waiting.
Lecture lire(int descripteur, std::string& sortie) {
    char tampon[65536];
    const ssize_t n = ::read(descripteur, tampon, sizeof tampon);
    if (n > 0) {
        sortie.append(tampon, static_cast<std::size_t>(n));
        return Lecture::donnees;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN) ? Lecture::rien : Lecture::fermee;
}

std::string texteStatut(int etat) {
    if (WIFEXITED(etat)) return WEXITSTATUS(etat) == 0 ? "" : "exit status " + std::to_string(WEXITSTATUS(etat));
    return "signal " + std::to_string(WTERMSIG(etat));
}

}  // namespace

Execution executerSansFenetre(const std::string& programme, const std::vector<std::string>& arguments,
                              const std::function<bool()>& arreter) {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return {{}, texteErreurSysteme(errno)};
    Descripteur lecture(tube[0]);
    Descripteur ecriture(tube[1]);
    Preparation preparation;
    if (const int e = preparation.preparer(ecriture.get())) return {{}, texteErreurSysteme(e)};
    if (const int e = preparation.nouveauGroupe()) return {{}, texteErreurSysteme(e)};

    std::vector<char*> argv = vecteurArguments(programme, arguments);
    pid_t pid = 0;
    if (const int e =
            posix_spawn(&pid, programme.c_str(), preparation.actions(), preparation.attributs(), argv.data(), environ))
        return {{}, texteErreurSysteme(e)};
    ecriture.fermer();
    ::fcntl(lecture.get(), F_SETFL, ::fcntl(lecture.get(), F_GETFL) | O_NONBLOCK);

    Execution execution;
    execution.lance = true;
    bool ouvert = true;
    std::optional<int> etat;
    bool termine = false;
    auto pause = std::chrono::milliseconds(1);
    while (ouvert || !etat) {
        if (!etat) {
            int e = 0;
            if (::waitpid(pid, &e, WNOHANG) == pid) etat = e;
        }
        if (arreter()) {
            ::kill(-pid, SIGKILL);
            if (!etat) {
                int e = 0;
                while (::waitpid(pid, &e, 0) == -1 && errno == EINTR) {
                }
                etat = e;
                termine = true;
            }
            while (ouvert && lire(lecture.get(), execution.sortie) == Lecture::donnees) {
            }
            break;
        }
        if (ouvert) {
            // Wakes as soon as output comes or the child closes its end, usually by exiting.
            pollfd attente{lecture.get(), POLLIN, 0};
            if (::poll(&attente, 1, 100) > 0) ouvert = lire(lecture.get(), execution.sortie) != Lecture::fermee;
        } else if (!etat) {
            // Output closed and the child not reaped yet: it is exiting.
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }
    // A terminated child is reported as Windows reports a process ended by TerminateJobObject(job, 1).
    execution.erreur = termine ? "exit status 1" : texteStatut(*etat);
    return execution;
}

Demarrage lancerProgramme(const std::string& programme, const std::vector<std::string>& arguments) {
    Preparation preparation;
    if (const int e = preparation.preparer()) return echec(e);

    std::vector<char*> argv = vecteurArguments(programme, arguments);

    pid_t pid = 0;
    if (const int e =
            posix_spawn(&pid, programme.c_str(), preparation.actions(), preparation.attributs(), argv.data(), environ))
        return echec(e);
    // Reaps this child alone when it ends, so it leaves no zombie; other children stay free
    // to be waited for by whoever started them. Without a thread to spare the child still
    // runs: it is only left unreaped.
    try {
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
    return {true, pid, {}};
}

void ouvrirParDefaut(const std::string& url) {
    if (const auto programme = chercherDansPath("xdg-open", variableEnvironnement("PATH")))
        lancerProgramme(*programme, {url});
}

std::vector<std::string_view> dossiersPath(std::string_view valeurPath) {
    std::vector<std::string_view> dossiers;
    for (const auto dossier : std::views::split(valeurPath, ':')) dossiers.emplace_back(dossier.begin(), dossier.end());
    return dossiers;
}

}  // namespace zelvane
