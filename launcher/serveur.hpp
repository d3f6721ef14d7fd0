#pragma once
// The HTTP/1.1 server on the loopback listener: keep-alive, no time limits, one thread per
// connection so that a slow handler never holds up another.
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "routeur.hpp"

namespace zelvane {

class Serveur {
public:
    // Binds and listens. On failure returns false with the system's text. The listener is
    // exclusive: on Windows no other socket may share the port, so one instance holds it.
    bool ecouter(const std::string& hote, unsigned short port, std::string& erreur);

    // Accepts connections until the listener fails. Each connection runs on a detached thread
    // that keeps using the router: it must live as long as the process (main's is static).
    void servir(const Routeur& routeur);

private:
    boost::asio::io_context contexte_;
    boost::asio::ip::tcp::acceptor accepteur_{contexte_};
};

}  // namespace zelvane
