/*
 * Linux side of the system calls: thin wrappers over the C library, except for the stop request,
 * which turns signals into an ordinary call on a waiting thread.
 */
#include "systeme.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace zelvane {

std::string variableEnvironnement(const char* nom) {
    const char* valeur = std::getenv(nom);
    // A std::string cannot be built from a null pointer.
    return valeur ? valeur : "";
}

std::string texteErreurSysteme(int code) { return std::generic_category().message(code); }

std::tm heureLocale(std::time_t instant) {
    std::tm resultat{};
    localtime_r(&instant, &resultat);
    return resultat;
}

void avertirUtilisateur(const std::string& texte) { std::fprintf(stderr, "%s\n", texte.c_str()); }

void rattacherConsole() {}

void releverLimiteDescripteurs() {
    rlimit limite{};
    // Nothing to raise when the soft limit already equals the hard one. A failure leaves the limit
    // as it was.
    if (::getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur >= limite.rlim_max) return;
    limite.rlim_cur = limite.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limite);
}

void surDemandeArret(std::function<void()> arret) {
    sigset_t signaux;
    sigemptyset(&signaux);
    for (const int numero : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signaux, numero);
    // Threads started later inherit this mask, so the signals stay pending until sigwait takes
    // one. If blocking fails, they keep their default effect.
    if (::pthread_sigmask(SIG_BLOCK, &signaux, nullptr) != 0) return;
    std::thread([signaux, arret = std::move(arret)] {
        int recu = 0;
        while (::sigwait(&signaux, &recu) != 0) {
        }
        arret();
    }).detach();
}

}  // namespace zelvane
