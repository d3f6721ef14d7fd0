/*
 * A heartbeat stores the current wall-clock second in one shared atomic, which holds 0 until the
 * first store.
 */
#include "activite.hpp"

#include <chrono>

namespace zelvane {

std::atomic<std::int64_t> derniereActivite{0};

std::int64_t secondesUnix() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void noterActivite() { derniereActivite.store(secondesUnix()); }

void battement(const Requete&, Reponse& reponse) {
    noterActivite();
    sansContenu(reponse);
}

}  // namespace zelvane
