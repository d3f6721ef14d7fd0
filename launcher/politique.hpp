#pragma once
// What the server allows a client and what it answers before or around a handler, as pure
// functions of the request head, a read error or a transfer's progress: no socket here, so each
// rule is tested on its own.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "http.hpp"

namespace zelvane {

// How long a client may take. Every deadline runs for one operation (waiting for a request,
// reading its head, moving its body or the reply), never for the connection's life, and none
// runs while a handler works: a long tablet send or a streamed relay reply is never cut.
struct Delais {
    std::chrono::milliseconds inactivite{60'000};  // a kept-alive connection waiting for a request
    std::chrono::milliseconds entete{10'000};      // the whole request head, from its first byte
    std::chrono::milliseconds blocage{20'000};     // a body or a reply that does not move at all
    std::chrono::milliseconds grace{10'000};       // then the body or reply must average...
    std::uint64_t debitMin = 16 * 1024;            // ...this many bytes a second
    std::size_t connexionsMax = 128;

    // The deadline for the next piece of a transfer that has moved `octets` in `ecoule`:
    // at most `blocage`, and no later than the moment its average would fall below `debitMin`.
    std::chrono::milliseconds delaiMorceau(std::uint64_t octets, std::chrono::milliseconds ecoule) const;
    // The deadline of one piece of a streamed reply, counted from its start: `blocage`, plus the
    // time the piece takes at `debitMin`.
    std::chrono::milliseconds delaiEnvoi(std::size_t octets) const;
};

// Under this no single field can pass what the HTTP library stores per field (64 KiB), which
// it would report by throwing, mid-parse, instead of an error the client can be told. It bounds
// the trailer of a chunked body too, through what the connection buffers.
inline constexpr std::uint32_t tailleMaxEntetes = 64 * 1024;
// Beyond this a target cannot come back in a redirect's Location (same library limit).
inline constexpr std::size_t tailleMaxCible = 8 * 1024;

// A request refused before its handler: the plain-text reply, after which the connection
// closes, since what may follow can no longer be told apart from a next request.
struct Refus {
    http::status statut;
    std::string_view message;
};

// Why a head, a body or a trailer could not be read, as the reply the client gets (none: the
// client left or stalled, just close).
std::optional<Refus> refusLecture(const boost::system::error_code& erreur);

// What is wrong with a request head before its body is read, if anything. `enMorceaux`: the
// parser found chunked last among the codings; `longueur`: the declared Content-Length.
std::optional<Refus> refusEntete(const http::request_header<>& tete, bool enMorceaux,
                                 std::optional<std::uint64_t> longueur, std::uint64_t limiteCorps);

// Headers every reply carries: it names the launcher (a second start checks it before
// handing over), its pages may not be framed by another site (clickjacking of the editor's
// buttons), and no content type is guessed. Also the framing: no body where the status or a
// HEAD forbids one, a Content-Length otherwise; kept alive only when `garderConnexion` and the
// reply allow it.
void completer(const http::request_header<>& requete, bool garderConnexion, Reponse& reponse);

// The Server header of every reply: a second start checks it before handing over.
inline constexpr const char* signatureServeur = "ZelvaneCAA";

}  // namespace zelvane
