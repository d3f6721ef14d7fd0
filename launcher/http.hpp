#pragma once
// What every route handler sees: the request with its decoded path, and the reply it fills;
// the common replies and the URL encoding they use.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http.hpp>

namespace zelvane {

namespace http = boost::beast::http;

using Reponse = http::response<http::string_body>;

// The connection a request came on, as its handler may use it while it runs: a long handler
// (the tablet send) stops when the browser has gone away. Handlers run outside every deadline.
class Canal {
public:
    virtual ~Canal() = default;
    // True once the client has closed or reset its side; never blocks.
    virtual bool clientParti() = 0;

    // A reply whose body comes in pieces as the handler gets them (a relayed download): the
    // head goes at once (chunked, or until close for HTTP/1.0), then each piece, each write
    // within a deadline of its own. False once the client is gone or too slow: the handler
    // stops. The server ends the body when the handler returns and ignores its Reponse.
    virtual bool commencerFlux(Reponse& tete) = 0;
    virtual bool envoyerMorceau(std::string_view morceau) = 0;
    // Ends a reply under way short (its source broke off): no end of body is written and the
    // connection closes, so the client cannot take a truncated body for a whole one.
    virtual void couperFlux() = 0;
};

struct Requete {
    http::request<http::string_body> message;
    std::string chemin;         // decoded path, without the query string
    std::string chaineRequete;  // raw query string, without the "?"
    Canal* canal = nullptr;     // null outside the server (unit tests)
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

// The one "not found" answer of the router, the route table and the file server.
void pageIntrouvable(const Requete& requete, Reponse& reponse);

// Percent-decoding of a request path; nothing when an escape is malformed.
std::optional<std::string> decoderChemin(std::string_view chemin);

// Writes as %XX every byte that `garder` refuses.
std::string encoderOctets(std::string_view texte, bool (*garder)(unsigned char));

// Percent-encoding of a path for a Location header.
std::string encoderChemin(std::string_view chemin);

}  // namespace zelvane
