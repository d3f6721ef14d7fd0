#pragma once
// One request's exchange with its handler: the Canal the handler sees, and the state of a reply
// sent in pieces. Made anew for each request, so nothing of one reply leaks into the next.
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "http.hpp"
#include "liaison.hpp"
#include "politique.hpp"

namespace zelvane {

// What becomes of a connection after a reply.
enum class Suite {
    continuer,   // kept alive: the next request may come
    fermer,      // the reply is whole: close gracefully, after what the client still sends
    abandonner,  // the reply broke off or the client is gone: close at once
};

class Echange : public Canal {
public:
    Echange(const http::request<http::string_body>& requete, Liaison& liaison, boost::asio::ip::tcp::socket& socket,
            const Delais& delais)
        : requete_(requete), liaison_(liaison), socket_(socket), delais_(delais) {}

    bool clientParti() override { return liaison_.clientParti(); }
    bool commencerFlux(Reponse& tete) override;
    bool envoyerMorceau(std::string_view morceau) override;
    void couperFlux() override;

    // The handler threw: a reply already under way cannot become an error, it is cut short.
    void echouer() { rompu_ = commence_; }

    // Once the handler has returned: whether it sent its reply in pieces (then its Reponse is
    // ignored and `terminer` ends the body), else the caller writes the Reponse.
    bool enFlux() const { return commence_; }
    // Ends a reply sent in pieces.
    Suite terminer();

private:
    // One write of the reply, within `delai`; once one fails the reply is broken for good.
    template <class Tampons>
    bool ecrire(const Tampons& tampons, std::chrono::milliseconds delai);

    const http::request<http::string_body>& requete_;
    Liaison& liaison_;
    boost::asio::ip::tcp::socket& socket_;
    const Delais& delais_;
    bool commence_ = false;
    bool enMorceaux_ = false;  // chunked; otherwise the body ends with the connection (HTTP/1.0)
    bool teteSeule_ = false;   // a HEAD: the head a GET would get, and no body
    bool rompu_ = false;
    bool garder_ = false;  // the head said keep-alive
};

}  // namespace zelvane
