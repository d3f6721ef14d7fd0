/*
 * Waits on a socket within a deadline and tells whether the client has left. The socket is made
 * non-blocking, so waiting happens in the poll calls, where it can be bounded, and not in the
 * reads and writes themselves.
 */
#include "liaison.hpp"

#include <algorithm>

#include <boost/asio/detail/socket_ops.hpp>
#include <boost/system/system_error.hpp>

namespace zelvane {

namespace net = boost::asio;

Liaison::Liaison(net::ip::tcp::socket& socket) : socket_(socket) {
    boost::beast::error_code ignoree;
    // clientParti relies on this mode: its peek would otherwise wait for data.
    socket_.non_blocking(true, ignoree);
}

bool Liaison::pret(bool lecture, boost::beast::error_code& erreur) {
    // Rounded up: 0.4 ms left becomes 1 ms, not 0, which would count as expired too early.
    const auto reste = std::chrono::ceil<std::chrono::milliseconds>(limite_ - Horloge::now());
    if (reste <= std::chrono::milliseconds(0)) {
        erreur = boost::beast::error::timeout;
        return false;
    }
    // Asio's portable readiness wait (poll, or select on Windows), given a plain state so that
    // it honours the timeout.
    const int ms = static_cast<int>(std::min<long long>(reste.count(), 24LL * 3600 * 1000));
    namespace ops = net::detail::socket_ops;
    const int pretes = lecture ? ops::poll_read(socket_.native_handle(), 0, ms, erreur)
                               : ops::poll_write(socket_.native_handle(), 0, ms, erreur);
    if (pretes < 0) return false;
    erreur = {};
    // True does not promise readiness: a wait that ends with 0 sockets ready comes here too.
    return true;
}

bool Liaison::lisibleAvant(std::chrono::milliseconds duree) {
    boost::beast::error_code ignoree;
    return net::detail::socket_ops::poll_read(socket_.native_handle(), 0, static_cast<int>(duree.count()), ignoree) > 0;
}

std::size_t Liaison::lever(std::size_t octets, const boost::beast::error_code& erreur) {
    if (erreur) throw boost::system::system_error(erreur);
    return octets;
}

bool Liaison::clientParti() {
    boost::beast::error_code erreur;
    char octet;
    // The peek leaves the byte for the next read. Data still unread hides a close behind it: the
    // client then counts as present.
    const std::size_t lu = socket_.receive(net::buffer(&octet, 1), net::ip::tcp::socket::message_peek, erreur);
    if (erreur == net::error::would_block) return false;
    return erreur || lu == 0;
}

}  // namespace zelvane
