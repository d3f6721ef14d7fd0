#pragma once
// The pictogram relay: the editor asks its own origin, the launcher fetches from ARASAAC and
// streams the answer back. The relay does not look into what it carries beyond its head: what
// it passes on is served on the launcher's own origin, so only the content types the pages use
// go through, under a policy that lets no script run.
#include <string>
#include <string_view>
#include <vector>

#include "client_relais.hpp"
#include "http.hpp"

namespace zelvane {

inline constexpr std::string_view origineArasaacApi = "https://api.arasaac.org";
inline constexpr std::string_view origineArasaacImages = "https://static.arasaac.org";

// Relays running at once, over both routes: beyond, 502 at once, so that relays never keep more
// than half of the server's 128 connections busy and the page's own requests always find a slot.
// A browser opens at most 6 connections to one host.
inline constexpr unsigned relaisSimultanesMax = 64;

// Sent with every relayed answer, so that one opened as a page can run nothing.
inline constexpr std::string_view politiqueRelais = "sandbox; default-src 'none'";

// The handler of one relay route: the escaped path without `prefixe` goes to `origine` as a GET
// with nothing else of the request; 400 "chemin invalide" for a path that does not begin with "/"
// or holds ".."; 502 "ARASAAC injoignable" when no answer comes, when the upstream status lies
// outside 200–599, when its Content-Type is none of `typesAdmis` (media types, parameters
// allowed) or when `relaisSimultanesMax` relays are already running. Otherwise the upstream
// status, its Content-Type, "max-age=86400", `politiqueRelais`, and the body as it arrives (none
// for 204 and 304). A browser that leaves ends the upstream transfer. No journal line, clock
// untouched.
Gestionnaire relais(std::string prefixe, std::string origine, std::vector<std::string> typesAdmis,
                    ClientRelais& client);

}  // namespace zelvane
