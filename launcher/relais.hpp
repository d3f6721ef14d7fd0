#pragma once
// The pictogram relay: the editor asks its own origin, the launcher fetches from ARASAAC and
// streams the answer back. The relay does not look into what it carries beyond its head: what
// it passes on is served on the launcher's own origin, so no type that a browser would run or
// render as a document goes through, and the rest goes under a policy that lets no script run
// and with no type guessed (an answer without a type stays inert text).
#include <string>
#include <string_view>

#include "client_relais.hpp"
#include "http.hpp"

namespace zelvane {

inline constexpr std::string_view origineArasaacApi = "https://api.arasaac.org";
inline constexpr std::string_view origineArasaacImages = "https://static.arasaac.org";

// Relays running at once, over both routes: beyond, 502 at once. A browser opens at most 6
// connections to one host; the rest leaves room for relays whose browser has left and that are
// ending, and keeps the TLS set-ups of new upstream connections (each loads the certificate
// store) from taking the machine away from the pages' own requests.
inline constexpr unsigned relaisSimultanesMax = 32;

// Sent with every relayed answer, so that one opened as a page can run nothing.
inline constexpr std::string_view politiqueRelais = "sandbox; default-src 'none'";

// Whether a browser would run or render an answer of this Content-Type as a document: HTML, any
// XML (XHTML, SVG...), JavaScript and other script types, multipart; and a value a browser could
// read as one of them (several types in one value, the last of which counts).
bool typeDangereux(std::string_view typeContenu);

// The handler of one relay route: the escaped path without `prefixe` goes to `origine` as a GET
// with nothing else of the request; 400 "chemin invalide" for a path that does not begin with "/"
// or holds ".."; 502 "ARASAAC injoignable" when no answer comes, when the upstream status lies
// outside 200–599, when its Content-Type holds a control byte or is `typeDangereux`, when
// `relaisSimultanesMax` relays are already running or when the browser has already left. Otherwise the upstream status,
// its Content-Type if it sent one, "max-age=86400", `politiqueRelais`, and the body as it arrives (none for 204 and
// 304, which carry a type only when it could pass). A browser that leaves ends the upstream transfer. No journal line,
// clock untouched.
Gestionnaire relais(std::string prefixe, std::string origine, ClientRelais& client);

}  // namespace zelvane
