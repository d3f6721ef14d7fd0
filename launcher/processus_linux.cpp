#include "processus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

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

    // Returns 0 or the errno of the step that failed.
    int preparer() {
        for (const int flux : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            const int mode = flux == STDIN_FILENO ? O_RDONLY : O_WRONLY;
            if (const int e = posix_spawn_file_actions_addopen(&actions_, flux, "/dev/null", mode, 0)) return e;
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

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributs() const { return &attributs_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributs_;
};

Demarrage echec(int numero) { return {false, 0, texteErreurSysteme(numero)}; }

}  // namespace

Demarrage lancerProgramme(const std::string& programme, const std::vector<std::string>& arguments) {
    Preparation preparation;
    if (const int e = preparation.preparer()) return echec(e);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programme.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (const int e = posix_spawn(&pid, programme.c_str(), preparation.actions(), preparation.attributs(),
                                  argv.data(), environ))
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

std::string texteErreurSysteme(int code) { return std::generic_category().message(code); }

void rattacherConsole() {}

std::string variableEnvironnement(const char* nom) {
    const char* valeur = std::getenv(nom);
    return valeur ? valeur : "";
}

}  // namespace zelvane
