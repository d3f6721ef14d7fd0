#include "passation.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "serveur.hpp"

namespace zelvane {

bool lanceurRepond(unsigned short port, std::chrono::milliseconds delai) {
    namespace net = boost::asio;
    using boost::asio::ip::tcp;
    net::io_context contexte;
    boost::beast::tcp_stream flux(contexte);
    boost::beast::flat_buffer tampon;
    http::request<http::empty_body> requete{http::verb::get, "/ping", 11};
    requete.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    requete.keep_alive(false);
    http::response_parser<http::empty_body> analyseur;
    bool reconnu = false;
    // One deadline for the whole exchange: a holder that accepts but never answers is frozen.
    flux.expires_after(delai);
    flux.async_connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port), [&](boost::system::error_code e) {
        if (e) return;
        http::async_write(flux, requete, [&](boost::system::error_code e, std::size_t) {
            if (e) return;
            http::async_read_header(flux, tampon, analyseur, [&](boost::system::error_code e, std::size_t) {
                if (e) return;
                const auto& reponse = analyseur.get();
                reconnu = reponse.result() == http::status::no_content &&
                          reponse[http::field::server] == signatureServeur;
            });
        });
    });
    contexte.run();
    return reconnu;
}

}  // namespace zelvane
