#include "serveur.hpp"

#include <chrono>
#include <exception>
#include <thread>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "processus.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace zelvane {

namespace {

using boost::asio::ip::tcp;
using boost::system::error_code;

// Board files with photos are large; the limit only guards against a runaway client.
constexpr std::uint64_t tailleMaxCorps = 512ull * 1024 * 1024;
constexpr std::uint32_t tailleMaxEntetes = 1024 * 1024;

// The system's own text (in the user's language on Windows), as UTF-8 for the journal.
std::string texteErreur(const error_code& erreur) {
    if (erreur.category() == boost::asio::error::get_system_category()) return texteErreurSysteme(erreur.value());
    return erreur.message();
}

// Programs the launcher starts (the browser) must not inherit its sockets: a browser still
// running after the launcher would otherwise keep the port taken.
template <class Socket>
void nePasTransmettre(Socket& socket) {
#ifdef _WIN32
    const SOCKET descripteur = socket.native_handle();
    ::SetHandleInformation(reinterpret_cast<HANDLE>(descripteur), HANDLE_FLAG_INHERIT, 0);
#else
    const int descripteur = socket.native_handle();
    ::fcntl(descripteur, F_SETFD, ::fcntl(descripteur, F_GETFD) | FD_CLOEXEC);
#endif
}

void completer(const Requete& requete, Reponse& reponse) {
    reponse.version(requete.message.version());
    reponse.keep_alive(requete.message.keep_alive());
    const unsigned statut = reponse.result_int();
    if (statut == 204 || statut == 304 || statut < 200) {
        reponse.erase(http::field::content_length);
        reponse.body().clear();
        return;
    }
    if (reponse.find(http::field::content_length) == reponse.end()) reponse.content_length(reponse.body().size());
    if (requete.message.method() == http::verb::head) reponse.body().clear();
}

void repondreRequeteIllisible(tcp::socket& socket, const error_code& erreur) {
    Reponse reponse;
    reponse.version(11);
    if (erreur == http::error::body_limit)
        erreurTexte(reponse, http::status::payload_too_large, "requête trop volumineuse");
    else if (erreur == http::error::header_limit)
        erreurTexte(reponse, http::status::request_header_fields_too_large, "en-têtes trop volumineux");
    else
        erreurTexte(reponse, http::status::bad_request, "requête invalide");
    reponse.keep_alive(false);
    reponse.content_length(reponse.body().size());
    error_code ignoree;
    http::write(socket, reponse, ignoree);
}

void servirConnexion(tcp::socket socket, const Routeur& routeur) {
    boost::beast::flat_buffer tampon;
    for (;;) {
        http::request_parser<http::string_body> analyseur;
        analyseur.body_limit(tailleMaxCorps);
        analyseur.header_limit(tailleMaxEntetes);
        error_code erreur;
        http::read(socket, tampon, analyseur, erreur);
        if (erreur) {
            if (erreur.category() == http::make_error_code(http::error::end_of_stream).category() &&
                erreur != http::error::end_of_stream && erreur != http::error::partial_message)
                repondreRequeteIllisible(socket, erreur);
            break;
        }
        Requete requete{analyseur.release(), {}, {}};
        Reponse reponse{http::status::ok, requete.message.version()};
        try {
            routeur.traiter(requete, reponse);
        } catch (const std::exception&) {
            reponse = Reponse{};
            erreurTexte(reponse, http::status::internal_server_error, "erreur interne du lanceur");
            requete.message.keep_alive(false);
        }
        completer(requete, reponse);
        http::write(socket, reponse, erreur);
        if (erreur || !reponse.keep_alive()) break;
    }
    error_code ignoree;
    socket.shutdown(tcp::socket::shutdown_send, ignoree);
}

bool erreurPassagere(const error_code& erreur) {
    namespace e = boost::asio::error;
    return erreur == e::no_descriptors || erreur == e::no_buffer_space || erreur == e::no_memory ||
           erreur == e::connection_aborted || erreur == e::interrupted || erreur == e::try_again ||
           erreur == e::would_block;
}

}  // namespace

bool Serveur::ecouter(const std::string& hote, unsigned short port, std::string& erreur) {
    error_code ec;
    const tcp::endpoint adresse(boost::asio::ip::make_address_v4(hote, ec), port);
    if (!ec) accepteur_.open(adresse.protocol(), ec);
    if (!ec) {
        nePasTransmettre(accepteur_);
#ifdef _WIN32
        // Never SO_REUSEADDR here: on Windows it lets a second process take the same port.
        using Exclusif = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
        accepteur_.set_option(Exclusif(true), ec);
#else
        // On Linux it never lets two sockets listen on one port; it lets a restart bind at once.
        accepteur_.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    }
    if (!ec) accepteur_.bind(adresse, ec);
    if (!ec) accepteur_.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) {
        erreur = texteErreur(ec);
        error_code ignoree;
        accepteur_.close(ignoree);
        return false;
    }
    return true;
}

void Serveur::servir(const Routeur& routeur) {
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        tcp::socket socket(contexte_);
        error_code erreur;
        accepteur_.accept(socket, erreur);
        if (erreur) {
            // Running out of descriptors or memory passes: wait a little and go on.
            if (!erreurPassagere(erreur)) return;
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(1000));
            continue;
        }
        pause = std::chrono::milliseconds(5);
        nePasTransmettre(socket);
        try {
            std::thread([socket = std::move(socket), &routeur]() mutable {
                try {
                    servirConnexion(std::move(socket), routeur);
                } catch (const std::exception&) {
                    // A failing connection is dropped; the others and the launcher go on.
                }
            }).detach();
        } catch (const std::system_error&) {
            // No thread available: this connection is closed, the next one may succeed.
        }
    }
}

}  // namespace zelvane
