#pragma once
#include "client_relais.hpp"
#include "routeur.hpp"

namespace zelvane {

// The launcher's route table: the site, the relays, the tablet send, the donation page and
// the heartbeat.
Routeur tableDesRoutes(ClientRelais& clientRelais);

}  // namespace zelvane
