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

// A reply sent while its body is still arriving (the relay): the head first, then the pieces.
class Flux {
public:
    virtual ~Flux() = default;
    // Sends the head of `reponse` (its body is ignored). The body must be written before
    // `echeance`; after that, or once a write fails, the browser counts as gone. False then.
    virtual bool commencer(Reponse& reponse, std::chrono::steady_clock::time_point echeance) = 0;
    virtual bool ecrire(std::string_view morceau) = 0;
    // The body is whole. Without this call the reply ends short and the connection is closed.
    virtual void terminer() = 0;
};

struct Requete {
    http::request<http::string_body> message;
    std::string chemin;   // decoded path, without the query string
    std::string requete;  // raw query string, without the "?"
    Flux* flux = nullptr;  // the connection's streaming reply, for handlers that stream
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
