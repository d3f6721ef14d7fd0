#include "corps.hpp"

#include <atomic>
#include <cstdio>
#include <random>
#include <system_error>

namespace zelvane {

namespace {

// A new name in the body files' folder for each request: a per-process random part, so that a
// file left by an earlier run is never taken for this one's, and a counter.
std::filesystem::path nomCorps() {
    static const std::uint64_t tirage = std::random_device{}() * 0x100000000ull + std::random_device{}();
    static std::atomic<std::uint64_t> compteur{0};
    char nom[64];
    std::snprintf(nom, sizeof nom, "corps-%016llx-%llu.tmp", static_cast<unsigned long long>(tirage),
                  static_cast<unsigned long long>(++compteur));
    return nom;
}

}  // namespace

void CorpsFichier::value_type::ouvrir(const std::filesystem::path& dossier) {
    std::error_code ignoree;
    std::filesystem::create_directories(dossier, ignoree);
    chemin = dossier / nomCorps();
    errno = 0;
    flux = ouvrirFichier(chemin, "wb");
    if (!flux) echec();
}

void CorpsFichier::value_type::fermer() {
    if (!flux) return;
    errno = 0;
    if (std::fclose(flux.release()) != 0) echec();
}

void CorpsFichier::value_type::echec() {
    if (erreur.empty()) erreur = echecEcriture(chemin);
    flux.reset();
}

}  // namespace zelvane
