#pragma once
// The idle watchdog: the launcher lives through a grace period after opening its window, then
// as long as a page keeps talking to it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "activite.hpp"

namespace zelvane {

struct ReglagesVeille {
    std::chrono::milliseconds periode{10'000};
    std::chrono::milliseconds grace{120'000};  // on the monotonic clock
    std::int64_t inactiviteMax = 75;           // whole wall-clock seconds
};

// The clocks and the sleep, replaceable so that the decisions can be checked without waiting.
struct HorlogesVeille {
    std::function<std::chrono::steady_clock::time_point()> monotone = [] { return std::chrono::steady_clock::now(); };
    std::function<std::int64_t()> unix = secondesUnix;
    std::function<void(std::chrono::milliseconds)> dormir = [](std::chrono::milliseconds duree) {
        std::this_thread::sleep_for(duree);
    };
};

// One check: true when the launcher must end.
bool doitArreter(std::chrono::steady_clock::duration depuisDebut, std::int64_t maintenantUnix, std::int64_t derniere,
                 const ReglagesVeille& reglages);

// Sleeps a period, checks, and returns once a check says the launcher must end.
void surveiller(std::chrono::steady_clock::time_point debut, const std::atomic<std::int64_t>& derniere,
                const ReglagesVeille& reglages = {}, const HorlogesVeille& horloges = {});

}  // namespace zelvane
