// Baseline of bench/launcher for system calls: the smallest Beast server that answers the same
// requests (a 204 to anything), one blocking thread per connection, without deadlines or limits.
// Listens on 127.0.0.1:47811 until killed.
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace http = boost::beast::http;
using boost::asio::ip::tcp;

int main() {
    boost::asio::io_context contexte;
    tcp::acceptor accepteur(contexte, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 47811));
    for (;;) {
        std::thread(
            [](tcp::socket socket) {
                boost::beast::flat_buffer tampon;
                for (;;) {
                    boost::system::error_code erreur;
                    http::request<http::string_body> requete;
                    http::read(socket, tampon, requete, erreur);
                    if (erreur) return;
                    http::response<http::empty_body> reponse{http::status::no_content, requete.version()};
                    reponse.keep_alive(requete.keep_alive());
                    http::write(socket, reponse, erreur);
                    if (erreur || !reponse.keep_alive()) return;
                }
            },
            accepteur.accept())
            .detach();
    }
}
