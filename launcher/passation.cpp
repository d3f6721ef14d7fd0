/*
 * Makes one HTTP exchange with the port's holder and reduces it to yes or no. Connect, write and
 * read are chained handlers, each starting the next only on success, so a failure or the deadline
 * leaves the answer false.
 */
#include "passation.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "adresse.hpp"
#include "serveur.hpp"

namespace zelvane {

bool lanceurRepond(std::chrono::milliseconds delai) {
    namespace net = boost::asio;
    using boost::asio::ip::tcp;
    net::io_context contexte;
    boost::beast::tcp_stream flux(contexte);
    boost::beast::flat_buffer tampon;
    http::request<http::empty_body> requete{http::verb::get, "/ping", 11};
    requete.set(http::field::host, std::string(hotesLanceur[0]));
    requete.keep_alive(false);
    http::response_parser<http::empty_body> analyseur;
    bool reconnu = false;
    // One deadline for the whole exchange: a holder that accepts but never answers is frozen.
    flux.expires_after(delai);
    flux.async_connect(
        tcp::endpoint(net::ip::make_address_v4(hoteLanceur), portLanceur), [&](boost::system::error_code connexion) {
            if (connexion) return;
            http::async_write(flux, requete, [&](boost::system::error_code ecriture, std::size_t) {
                if (ecriture) return;
                // Only the head is read: it holds all that is judged, and a long body from another
                // program is not waited for.
                http::async_read_header(flux, tampon, analyseur, [&](boost::system::error_code lecture, std::size_t) {
                    if (lecture) return;
                    const auto& reponse = analyseur.get();
                    // Both tests count: completer puts the signature on refusals too, and another
                    // server may well answer 204.
                    reconnu = reponse.result() == http::status::no_content &&
                              reponse[http::field::server] == signatureServeur;
                });
            });
        });
    // Runs the handlers on this thread and returns when none is pending, so the locals they
    // capture by reference outlive them.
    contexte.run();
    return reconnu;
}

}  // namespace zelvane
