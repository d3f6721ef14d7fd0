#pragma once
// What every route handler sees: the request with its decoded path, and the reply it fills.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <boost/beast/http.hpp>

namespace zelvane {

namespace http = boost::beast::http;

using Reponse = http::response<http::string_body>;

// The connection a request came on, as its handler may use it while it runs: a long handler
// (the tablet send) stops when the browser has gone away; a relay streams its reply as the body
// arrives. Handlers run outside every deadline of the server.
class Canal {
public:
    virtual ~Canal() = default;
    // True once the client has closed or reset its side; never blocks.
    virtual bool clientParti() = 0;

    // Sends the head of `reponse` (its body is ignored); the body follows in pieces. The body
    // must be written before `echeance`; after that, or once a write fails, the client counts
    // as gone: false then.
    virtual bool commencer(Reponse& reponse, std::chrono::steady_clock::time_point echeance) = 0;
    virtual bool ecrire(std::string_view morceau) = 0;
    // The body is whole. Without this call the reply ends short and the connection is closed.
    virtual void terminer() = 0;
};

struct Requete {
    http::request<http::string_body> message;
    std::string chemin;   // decoded path, without the query string
    std::string requete;  // raw query string, without the "?"
    Canal* canal = nullptr;  // null outside the server (unit tests)
};
using Gestionnaire = std::function<void(const Requete&, Reponse&)>;

// Plain-text error: "text/plain; charset=utf-8", nosniff, the message and a line feed.
// Headers set before the call stay.
void erreurTexte(Reponse& reponse, http::status statut, std::string_view message);

// Redirect to an already-encoded location; on GET a short HTML body names the target.
void rediriger(const Requete& requete, Reponse& reponse, http::status statut, const std::string& cible);

// Text made safe inside HTML markup and attribute values.
std::string echapperHtml(std::string_view texte);

// Empty reply of an action that succeeded without data.
void sansContenu(Reponse& reponse);

}  // namespace zelvane
