/*
 * Ends an idle launcher: a blocking loop sleeps, reads both clocks and the shared last-activity
 * time, and returns at the first check that finds the grace over and the silence too long.
 */
#include "veille.hpp"

namespace zelvane {

bool doitArreter(std::chrono::steady_clock::duration depuisDebut, std::int64_t maintenantUnix, std::int64_t derniere,
                 const ReglagesVeille& reglages) {
    if (depuisDebut <= reglages.grace) return false;
    // Strict: by default a silence of 75 seconds keeps the launcher running and 76 ends it.
    return maintenantUnix - derniere > reglages.inactiviteMax;
}

void surveiller(std::chrono::steady_clock::time_point debut, const std::atomic<std::int64_t>& derniere,
                const ReglagesVeille& reglages, const HorlogesVeille& horloges) {
    for (;;) {
        horloges.dormir(reglages.periode);
        const auto maintenant = horloges.monotone();
        const std::int64_t maintenantUnix = horloges.unix();
        if (doitArreter(maintenant - debut, maintenantUnix, derniere.load(), reglages)) return;
    }
}

}  // namespace zelvane
