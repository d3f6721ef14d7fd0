#pragma once
#include "routeur.hpp"

namespace zelvane {

// The launcher's route table: the site, the relays, the tablet send, the donation page and
// the heartbeat.
Routeur tableDesRoutes();

}  // namespace zelvane
