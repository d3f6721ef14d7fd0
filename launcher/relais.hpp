#pragma once
// The pictogram relay: the editor asks its own origin, the launcher fetches from ARASAAC and
// streams the answer back. The relay does not look into what it carries.
#include <string>
#include <string_view>

#include "client_relais.hpp"
#include "http.hpp"

namespace zelvane {

inline constexpr std::string_view origineArasaacApi = "https://api.arasaac.org";
inline constexpr std::string_view origineArasaacImages = "https://static.arasaac.org";

// The handler of one relay route: the escaped path without `prefixe` goes to `origine` as a GET
// with nothing else of the request; 400 "chemin invalide" for a path that does not begin with "/"
// or holds "..", 502 "ARASAAC injoignable" when no answer comes; otherwise the upstream status,
// its Content-Type, "max-age=86400" and the body as it arrives. No journal line, clock untouched.
Gestionnaire relais(std::string prefixe, std::string origine, ClientRelais& client);

}  // namespace zelvane
