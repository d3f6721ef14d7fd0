#include "serveur.hpp"

#include <chrono>
#include <exception>
#include <sstream>
#include <thread>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#endif

namespace zelvane {

namespace {

using boost::asio::ip::tcp;
using boost::system::error_code;

// Board files with photos are large; the limit only guards against a runaway client.
constexpr std::uint64_t tailleMaxCorps = 512ull * 1024 * 1024;
constexpr std::uint32_t tailleMaxEntetes = 1024 * 1024;

std::string texteErreur(const error_code& erreur) {
#ifdef _WIN32
    // The system's own text, in the user's language, as UTF-8 for the journal.
    if (erreur.category() == boost::asio::error::get_system_category()) {
        wchar_t* texte = nullptr;
        const DWORD longueur = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(erreur.value()), 0, reinterpret_cast<wchar_t*>(&texte), 0, nullptr);
        if (longueur > 0) {
            std::wstring large(texte, longueur);
            LocalFree(texte);
            while (!large.empty() && (large.back() == L'\n' || large.back() == L'\r' || large.back() == L' '))
                large.pop_back();
            const int taille = WideCharToMultiByte(CP_UTF8, 0, large.data(), static_cast<int>(large.size()), nullptr,
                                                   0, nullptr, nullptr);
            std::string utf8(static_cast<std::size_t>(taille), '\0');
            WideCharToMultiByte(CP_UTF8, 0, large.data(), static_cast<int>(large.size()), utf8.data(), taille,
                                nullptr, nullptr);
            return utf8;
        }
    }
#endif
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

// Waits until the socket takes more bytes; false once `echeance` has passed first.
bool attendreEcriture(tcp::socket& socket, std::chrono::steady_clock::time_point echeance) {
    const auto reste = std::chrono::ceil<std::chrono::milliseconds>(echeance - std::chrono::steady_clock::now());
    if (reste.count() <= 0) return false;
#ifdef _WIN32
    WSAPOLLFD attente{socket.native_handle(), POLLWRNORM, 0};
    return ::WSAPoll(&attente, 1, static_cast<INT>(reste.count())) > 0;
#else
    pollfd attente{socket.native_handle(), POLLOUT, 0};
    return ::poll(&attente, 1, static_cast<int>(reste.count())) > 0;
#endif
}

// A streamed reply: chunked on HTTP/1.1, up to the end of the connection on HTTP/1.0. Every write
// is bounded by the deadline, so a browser that stops reading cannot hold the sender past it.
class FluxSocket final : public Flux {
public:
    FluxSocket(tcp::socket& socket, const Requete& requete) : socket_(socket), requete_(requete) {}

    bool commencer(Reponse& reponse, std::chrono::steady_clock::time_point echeance) override {
        echeance_ = echeance;
        commence_ = true;
        const unsigned statut = reponse.result_int();
        const bool http11 = requete_.message.version() >= 11;
        reponse.version(requete_.message.version());
        reponse.erase(http::field::content_length);
        reponse.body().clear();
        sansCorps_ = requete_.message.method() == http::verb::head || statut == 204 || statut == 304;
        decoupe_ = http11 && statut != 204 && statut != 304;
        reponse.chunked(decoupe_);
        // Without chunks, only the end of the connection can mark the end of the body.
        reponse.keep_alive(requete_.message.keep_alive() && (decoupe_ || sansCorps_));
        garderConnexion_ = reponse.keep_alive();
        // Pieces go out as they come: waiting to fill a segment would only delay the picture.
        error_code ignoree;
        socket_.set_option(tcp::no_delay(true), ignoree);
        std::ostringstream entete;
        entete << reponse.base();
        return envoyer(entete.str());
    }

    bool ecrire(std::string_view morceau) override {
        if (sansCorps_ || morceau.empty()) return !perdu_;
        if (!decoupe_) return envoyer(morceau);
        std::ostringstream trame;  // one write per piece: size line, bytes, line end
        trame << std::hex << morceau.size() << "\r\n" << morceau << "\r\n";
        return envoyer(trame.str());
    }

    void terminer() override {
        if (decoupe_ && !sansCorps_) envoyer("0\r\n\r\n");
        termine_ = !perdu_;
    }

    bool commence() const { return commence_; }
    // The connection may carry the next request.
    bool reutilisable() const { return termine_ && garderConnexion_; }

private:
    bool envoyer(std::string_view octets) {
        if (perdu_) return false;
        error_code erreur;
        socket_.non_blocking(true, erreur);
        while (!erreur && !octets.empty()) {
            const std::size_t ecrits = socket_.write_some(boost::asio::buffer(octets), erreur);
            octets.remove_prefix(ecrits);
            if (erreur == boost::asio::error::would_block && attendreEcriture(socket_, echeance_)) erreur.clear();
        }
        perdu_ = static_cast<bool>(erreur);
        socket_.non_blocking(false, erreur);
        return !perdu_;
    }

    tcp::socket& socket_;
    const Requete& requete_;
    std::chrono::steady_clock::time_point echeance_;
    bool commence_ = false;
    bool termine_ = false;
    bool perdu_ = false;
    bool sansCorps_ = false;
    bool decoupe_ = false;
    bool garderConnexion_ = false;
};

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
        FluxSocket flux(socket, requete);
        requete.flux = &flux;
        Reponse reponse{http::status::ok, requete.message.version()};
        try {
            routeur.traiter(requete, reponse);
        } catch (const std::exception&) {
            if (flux.commence()) break;  // the head is out: the reply can only end short
            reponse = Reponse{};
            erreurTexte(reponse, http::status::internal_server_error, "erreur interne du lanceur");
            requete.message.keep_alive(false);
        }
        if (flux.commence()) {
            if (flux.reutilisable()) continue;
            break;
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
