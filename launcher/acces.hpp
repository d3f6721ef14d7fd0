#pragma once
// Which requests the launcher serves at all, and which may make it act. Any web page the user
// visits can reach 127.0.0.1, and a name that page controls can be made to resolve there (DNS
// rebinding): only requests addressed to the launcher's own names are served, and only its own
// pages may use the action routes.
#include <string_view>

#include "http.hpp"

namespace zelvane {

// One of hotesLanceur ("127.0.0.1:47811", "localhost:47811"), in any letter case.
bool hoteAccepte(std::string_view hote);

enum class VerdictHote {
    accepte,
    invalide,  // HTTP/1.1 without Host, or several Host fields: 400
    refuse,    // addressed to another name: 403
};

// The verdict on a request head: its Host field and, for an absolute-form target
// ("http://host/path"), the host named there, which takes the place of the field.
VerdictHote verifierHote(const http::request_header<>& tete);

// The origins whose pages may ask the launcher to act (open the donation page, send a board).
bool origineAcceptee(std::string_view origine);

// The gate of an action route: POST only, and, since any web site open in the browser can POST
// to the launcher, from its own pages only (a request without Origin comes from no page).
// Otherwise answers 405 "POST attendu" or 403 "origine refusée" and returns false.
bool postDuLanceur(const Requete& requete, Reponse& reponse);

}  // namespace zelvane
