#include "serveur.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>

#include "connexion.hpp"
#include "systeme.hpp"

namespace zelvane {

namespace {

using boost::asio::ip::tcp;
using boost::system::error_code;

namespace net = boost::asio;
using std::chrono::milliseconds;

// Idle workers kept for the next requests; more would only hold memory.
constexpr std::size_t filsEnReserve = 2;
// What a connection's first read of a request asks for.
constexpr std::size_t premiereLecture = 4096;

// The system's own text (in the user's language on Windows), as UTF-8 for the journal.
std::string texteErreur(const error_code& erreur) {
    if (erreur.category() == boost::asio::error::get_system_category()) return texteErreurSysteme(erreur.value());
    return erreur.message();
}

bool erreurPassagere(const error_code& erreur) {
    return erreur != net::error::operation_aborted && erreur != net::error::bad_descriptor;
}

}  // namespace

bool Serveur::ecouter(const std::string& hote, unsigned short port, std::string& erreur) {
    error_code ec;
    const tcp::endpoint adresse(boost::asio::ip::make_address_v4(hote, ec), port);
    if (!ec) accepteur_.open(adresse.protocol(), ec);
    if (!ec) preparerEcoute(accepteur_, ec);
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

Serveur::Serveur(Delais delais) : delais_(delais) {}

Serveur::~Serveur() {
    std::unique_lock verrou(verrou_);
    arret_ = true;
    travail_.notify_all();
    for (auto it = connexions_.begin(); it != connexions_.end();) {
        Connexion& connexion = **it;
        if (connexion.etat() == Connexion::Etat::attente) {
            // No event thread may be left to see it close: it goes now.
            fermer(connexion);
            it = connexions_.erase(it);
            continue;
        }
        // Its worker fails at its next read or write; a handler under way is let finish.
        connexion.evincer();
        error_code ignoree;
        connexion.socket().shutdown(tcp::socket::shutdown_both, ignoree);
        ++it;
    }
    fin_.wait(verrou, [&] { return connexions_.empty() && fils_ == 0; });
}

unsigned short Serveur::port() const {
    error_code ignoree;
    return accepteur_.local_endpoint(ignoree).port();
}

void Serveur::fermer(Connexion& connexion) {
    connexion.evincer();
    error_code ignoree;
    connexion.socket().close(ignoree);
}

void Serveur::retirer(const Connexion* connexion) {
    connexions_.remove_if([&](const auto& element) { return element.get() == connexion; });
    fin_.notify_all();
}

bool Serveur::fairePlace() {
    Connexion* plusAncienne = nullptr;
    std::size_t actives = 0;
    for (const auto& connexion : connexions_) {
        if (connexion->evincee()) continue;
        ++actives;
        if (connexion->etat() != Connexion::Etat::occupee &&
            (plusAncienne == nullptr || connexion->depuis() < plusAncienne->depuis()))
            plusAncienne = connexion.get();
    }
    if (actives < delais_.connexionsMax) return true;
    if (plusAncienne == nullptr) return false;
    if (plusAncienne->etat() == Connexion::Etat::attente) {
        fermer(*plusAncienne);
    } else {
        // Its head is being read on a worker: that worker's next read fails and closes it.
        plusAncienne->evincer();
        error_code ignoree;
        plusAncienne->socket().shutdown(tcp::socket::shutdown_both, ignoree);
    }
    return true;
}

void Serveur::attendre(const std::shared_ptr<Connexion>& connexion) {
    connexion->entrer(Connexion::Etat::attente);
    auto& tampon = connexion->tampon();
    connexion->socket().async_read_some(tampon.prepare(premiereLecture),
                                        [this, connexion](error_code erreur, std::size_t lus) {
                                            std::unique_lock verrou(verrou_);
                                            recevoir(connexion, erreur, lus, verrou);
                                        });
}

void Serveur::recevoir(const std::shared_ptr<Connexion>& connexion, const error_code& erreur, std::size_t lus,
                       std::unique_lock<std::mutex>& verrou) {
    connexion->tampon().commit(lus);
    if (erreur || lus == 0 || connexion->evincee() || arret_) {
        fermer(*connexion);
        retirer(connexion.get());
        return;
    }
    connexion->entrer(Connexion::Etat::entete);
    aServir_.push_back(connexion);
    const bool filLibre = aServir_.size() <= filsLibres_;
    // A new worker counts from now, so that the server waits for it.
    if (!filLibre) ++fils_;
    // A free worker is woken, a new one started, once the lock is let go: the worker does not wake
    // only to wait for it, and no thread waits for the lock while one is made.
    verrou.unlock();
    if (filLibre)
        travail_.notify_one();
    else
        demarrerFil();
}

void Serveur::demarrerFil() {
    try {
        std::thread([this] { travailler(); }).detach();
    } catch (const std::system_error&) {
        // No thread available now: the request waits for a worker to come free.
        const std::lock_guard verrou(verrou_);
        --fils_;
        fin_.notify_all();
    }
}

void Serveur::travailler() {
    std::unique_lock verrou(verrou_);
    for (;;) {
        ++filsLibres_;
        travail_.wait(verrou, [&] { return !aServir_.empty() || arret_; });
        --filsLibres_;
        if (aServir_.empty()) break;
        const std::shared_ptr<Connexion> connexion = std::move(aServir_.front());
        aServir_.pop_front();
        verrou.unlock();
        const bool garder = connexion->servir(*routeur_);
        verrou.lock();
        if (garder && !arret_ && !connexion->evincee()) {
            attendre(connexion);
        } else {
            fermer(*connexion);
            retirer(connexion.get());
        }
        if (filsLibres_ >= filsEnReserve && aServir_.empty()) break;
    }
    --fils_;
    // Under the lock: the server may be destroyed as soon as the lock is let go, so nothing of
    // it, this condition variable included, is touched after.
    fin_.notify_all();
}

void Serveur::faireLaRonde() {
    const auto periode = std::clamp(delais_.inactivite / 8, milliseconds(10), milliseconds(1000));
    ronde_.expires_after(periode);
    ronde_.async_wait([this](error_code erreur) {
        if (erreur) return;
        {
            std::lock_guard verrou(verrou_);
            // A stop that ran after the timer was due but before this could not cancel it.
            if (arret_) return;
            const auto maintenant = Connexion::Horloge::now();
            for (const auto& connexion : connexions_)
                if (connexion->etat() == Connexion::Etat::attente && !connexion->evincee() &&
                    maintenant - connexion->depuis() >= delais_.inactivite)
                    fermer(*connexion);
        }
        faireLaRonde();
    });
}

void Serveur::accepter() {
    accepteur_.async_accept([this](error_code erreur, tcp::socket socket) {
        if (erreur) {
            // Only a closed listener ends the loop; anything else passes after a pause.
            if (!erreurPassagere(erreur)) return;
            pause_.expires_after(dureePause_);
            dureePause_ = std::min(dureePause_ * 2, milliseconds(1000));
            pause_.async_wait([this](error_code) { accepter(); });
            return;
        }
        dureePause_ = milliseconds(5);
        preparerConnexion(socket);
        auto connexion = std::make_shared<Connexion>(std::move(socket), delais_, verrou_);
        // A client mostly sends its request along with its connection: read here and now
        // (the socket is non-blocking), rather than through one more turn of the event loop.
        error_code erreurLecture;
        const std::size_t lus =
            connexion->socket().read_some(connexion->tampon().prepare(premiereLecture), erreurLecture);
        {
            std::unique_lock verrou(verrou_);
            if (fairePlace()) {
                connexions_.push_back(connexion);
                if (erreurLecture == net::error::would_block)
                    attendre(connexion);
                else
                    recevoir(connexion, erreurLecture, lus, verrou);
            }
        }
        accepter();
    });
}

void Serveur::servir(const Routeur& routeur) {
    routeur_ = &routeur;
    accepter();
    faireLaRonde();
    contexte_.run();
}

void Serveur::arreter() {
    net::post(contexte_, [this] {
        error_code ignoree;
        accepteur_.close(ignoree);
        ronde_.cancel();
        pause_.cancel();
        std::lock_guard verrou(verrou_);
        arret_ = true;
        travail_.notify_all();
        for (const auto& connexion : connexions_)
            if (connexion->etat() == Connexion::Etat::attente) fermer(*connexion);
    });
}

}  // namespace zelvane
