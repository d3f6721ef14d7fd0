#pragma once
// The hand-over of a second start: a window is opened onto the port's holder only once that
// holder has shown it is this launcher. The editor's page keeps the board's draft in browser
// storage tied to the address, so any other program answering there would be handed it.
#include <chrono>

namespace zelvane {

// True when whatever listens on the launcher's address answers GET /ping, within `delai`, with
// 204 and the launcher's Server header. A frozen or foreign holder gives false.
bool lanceurRepond(std::chrono::milliseconds delai);

// The French text a user gets when the port is held by another program.
inline constexpr const char* messagePortPris =
    "Le port 47811 est déjà pris par un autre programme, qui n'est pas Zelvane CAA (ou qui ne répond plus).\n\n"
    "Fermez ce programme ou redémarrez l'ordinateur, puis relancez Zelvane CAA.";

}  // namespace zelvane
