// The idle watch: grace and inactivity in whole seconds, stopping with no request, heartbeats keeping the
// launcher alive, a wall clock moved, and injected periods.
#include <gtest/gtest.h>

#include "veille.hpp"

namespace zelvane {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

TEST(DoitArreter, GraceMonotoneEtInactiviteEnSecondesEntieres) {
    const ReglagesVeille reglages;
    const struct {
        std::chrono::milliseconds depuisDebut;
        std::int64_t maintenant;
        std::int64_t derniere;
        bool attendu;
    } cas[] = {
        // clang-format off
        {10s, 1'000'000, 0, false},           // idle for ages, but within the grace period
        {120s, 1'000'000, 0, false},          // 120 s exactly is still grace
        {120001ms, 1'000'000, 0, true},
        {130s, 1'000'075, 1'000'000, false},  // 75 s exactly is not yet idle
        {130s, 1'000'076, 1'000'000, true},
        {3600s, 1'000'020, 1'000'000, false},
        {130s, 999'000, 1'000'000, false},    // wall clock moved back
        // clang-format on
    };
    for (const auto& c : cas)
        EXPECT_EQ(doitArreter(c.depuisDebut, c.maintenant, c.derniere, reglages), c.attendu)
            << c.depuisDebut.count() << " ms, " << c.maintenant - c.derniere << " s";
}

// A simulated run: both clocks advance with each sleep; `evenement` may move the clocks or
// the activity at given instants. Returns the instant (ms since start) at which the loop ended.
template <class Evenement>
std::chrono::milliseconds simuler(Evenement evenement, const ReglagesVeille& reglages = {}) {
    const Instant debut{};
    std::chrono::milliseconds ecoule{0};
    std::int64_t decalageMural = 0;
    std::atomic<std::int64_t> derniere{1'700'000'000};
    const std::int64_t origineMurale = derniere.load();
    HorlogesVeille horloges;
    horloges.monotone = [&] { return debut + ecoule; };
    horloges.unix = [&] {
        return origineMurale + std::chrono::duration_cast<std::chrono::seconds>(ecoule).count() + decalageMural;
    };
    horloges.dormir = [&](std::chrono::milliseconds duree) {
        ecoule += duree;
        evenement(ecoule, derniere, decalageMural, horloges);
        if (ecoule > 24h) throw std::runtime_error("la veille ne s'arrête jamais");
    };
    surveiller(debut, derniere, reglages, horloges);
    return ecoule;
}

TEST(Surveiller, SansAucuneRequeteSArreteAuPremierControleApresLaGrace) {
    EXPECT_EQ(simuler([](auto, auto&, auto&, auto&) {}), 130s);
}

TEST(Surveiller, LesBattementsLeGardentEnVieTantQuIlsArrivent) {
    // A heartbeat every 20 s until 600 s, then the window is closed.
    const auto fin = simuler([](std::chrono::milliseconds t, std::atomic<std::int64_t>& derniere, auto&, auto& h) {
        if (t <= 600s && t.count() % 20'000 == 0) derniere = h.unix();
    });
    EXPECT_EQ(fin, 680s);  // last heartbeat at 600 s; 680 - 600 > 75
}

TEST(Surveiller, HorlogeMuraleAvanceeOuReculee) {
    // Heartbeats until 190 s; left alone the launcher would end at 270 s.
    const auto avecSaut = [](std::int64_t saut) {
        return simuler(
            [saut](std::chrono::milliseconds t, std::atomic<std::int64_t>& derniere, std::int64_t& decalage, auto& h) {
                if (t < 200s) derniere = h.unix();
                if (t == 200s) decalage = saut;
            });
    };
    EXPECT_EQ(avecSaut(0), 270s);
    // The wall clock jumps 100 s ahead: the next check ends it.
    EXPECT_EQ(avecSaut(100), 200s);
    // It jumps back an hour: the idle time only counts once the clock has caught up.
    EXPECT_EQ(avecSaut(-3600), 3870s);
}

TEST(Surveiller, PeriodesInjectees) {
    ReglagesVeille rapides;
    rapides.periode = 5ms;
    rapides.grace = 20ms;
    rapides.inactiviteMax = 0;
    EXPECT_EQ(simuler([](auto, auto&, auto&, auto&) {}, rapides), 1000ms);  // first whole second of idleness
}

}  // namespace
}  // namespace zelvane
