#include "serveur.hpp"

#include <windows.h>

namespace zelvane {

namespace {

template <class Socket>
void nePasTransmettre(Socket& socket) {
    const SOCKET descripteur = socket.native_handle();
    ::SetHandleInformation(reinterpret_cast<HANDLE>(descripteur), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

void Serveur::preparerEcoute(boost::asio::ip::tcp::acceptor& accepteur, boost::system::error_code& erreur) {
    nePasTransmettre(accepteur);
    // Never SO_REUSEADDR here: it lets a second process take the same port.
    using Exclusif = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    accepteur.set_option(Exclusif(true), erreur);
}

void Serveur::preparerConnexion(boost::asio::ip::tcp::socket& socket) { nePasTransmettre(socket); }

}  // namespace zelvane
