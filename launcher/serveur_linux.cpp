#include "serveur.hpp"

#include <fcntl.h>

namespace zelvane {

void Serveur::preparerEcoute(boost::asio::ip::tcp::acceptor& accepteur, boost::system::error_code& erreur) {
    // FD_CLOEXEC is the only descriptor flag: it is set without reading the others.
    ::fcntl(accepteur.native_handle(), F_SETFD, FD_CLOEXEC);
    // SO_REUSEADDR never lets two sockets listen on one port here; it lets a restart bind at once.
    accepteur.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), erreur);
}

// Every child is spawned with all descriptors above stderr closed, so a flag on each connection
// would only cost a system call.
void Serveur::preparerConnexion(boost::asio::ip::tcp::socket&) {}

}  // namespace zelvane
