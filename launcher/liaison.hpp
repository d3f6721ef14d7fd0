#pragma once
// A client's socket as the HTTP library's synchronous stream, with one deadline for whatever
// operation runs now. The socket is non-blocking: a read or write that can go at once costs one
// system call, and only one that would block waits, for readiness, until the deadline. Moving
// the deadline costs nothing, so each read or write may have its own without a timer.
#include <chrono>
#include <cstddef>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>

namespace zelvane {

class Liaison {
public:
    using Horloge = std::chrono::steady_clock;
    using executor_type = boost::asio::ip::tcp::socket::executor_type;

    // The socket is switched to non-blocking mode for good.
    explicit Liaison(boost::asio::ip::tcp::socket& socket);

    // The instant by which the current operation must end; past it, reads and writes fail with
    // boost::beast::error::timeout.
    void limite(Horloge::time_point instant) { limite_ = instant; }
    void delai(std::chrono::milliseconds duree) { limite_ = Horloge::now() + duree; }

    executor_type get_executor() { return socket_.get_executor(); }

    template <class Tampons>
    std::size_t read_some(const Tampons& tampons, boost::beast::error_code& erreur) {
        return attendre(true, erreur, [&](boost::beast::error_code& e) { return socket_.read_some(tampons, e); });
    }
    template <class Tampons>
    std::size_t write_some(const Tampons& tampons, boost::beast::error_code& erreur) {
        return attendre(false, erreur, [&](boost::beast::error_code& e) { return socket_.write_some(tampons, e); });
    }
    // The forms that throw, which the library's stream concepts ask for too.
    template <class Tampons>
    std::size_t read_some(const Tampons& tampons) {
        boost::beast::error_code erreur;
        return lever(read_some(tampons, erreur), erreur);
    }
    template <class Tampons>
    std::size_t write_some(const Tampons& tampons) {
        boost::beast::error_code erreur;
        return lever(write_some(tampons, erreur), erreur);
    }

    // True once the client has closed or reset its side; never blocks.
    bool clientParti();
    // True when bytes (or the client's end) come within `duree`; reads nothing. Ignores the
    // deadline.
    bool lisibleAvant(std::chrono::milliseconds duree);

private:
    // Runs `operation` until it moves bytes, fails otherwise than by would_block, or the
    // deadline passes.
    template <class Operation>
    std::size_t attendre(bool lecture, boost::beast::error_code& erreur, Operation operation) {
        for (;;) {
            const std::size_t octets = operation(erreur);
            if (erreur != boost::asio::error::would_block) return octets;
            if (!pret(lecture, erreur)) return 0;
        }
    }
    // Waits until the socket can be read (or written) or the deadline passes.
    bool pret(bool lecture, boost::beast::error_code& erreur);
    static std::size_t lever(std::size_t octets, const boost::beast::error_code& erreur);

    boost::asio::ip::tcp::socket& socket_;
    Horloge::time_point limite_ = Horloge::time_point::max();
};

}  // namespace zelvane
