#pragma once
// The last-activity clock: Unix seconds of the last page request or heartbeat. Written by the
// request tasks, read by the watchdog, without a lock.
#include <atomic>
#include <cstdint>

#include "http.hpp"

namespace zelvane {

extern std::atomic<std::int64_t> derniereActivite;

// Current wall-clock time in whole Unix seconds.
std::int64_t secondesUnix();

// Moves derniereActivite to now.
void noterActivite();

// "/ping", any method: moves the clock and answers 204.
void battement(const Requete& requete, Reponse& reponse);

}  // namespace zelvane
