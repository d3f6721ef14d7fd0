#include "echange.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>

namespace zelvane {

namespace net = boost::asio;

template <class Tampons>
bool Echange::ecrire(const Tampons& tampons, std::chrono::milliseconds delai) {
    liaison_.delai(delai);
    boost::beast::error_code erreur;
    net::write(liaison_, tampons, erreur);
    rompu_ = bool(erreur);
    return !rompu_;
}

bool Echange::commencerFlux(Reponse& tete) {
    if (commence_) return false;
    commence_ = true;
    tete.body().clear();
    completer(requete_, requete_.keep_alive(), tete);
    tete.erase(http::field::content_length);
    // Pieces go out as they come: waiting to fill a segment would only delay a picture.
    boost::beast::error_code ignoree;
    socket_.set_option(net::ip::tcp::no_delay(true), ignoree);
    enMorceaux_ = requete_.version() >= 11;
    teteSeule_ = requete_.method() == http::verb::head;
    if (enMorceaux_)
        tete.chunked(true);
    else
        tete.keep_alive(false);  // the body's end is the connection's
    garder_ = tete.keep_alive();
    http::serializer<false, http::string_body> serialiseur(tete);
    liaison_.delai(delais_.blocage);
    boost::beast::error_code erreur;
    http::write_header(liaison_, serialiseur, erreur);
    rompu_ = bool(erreur);
    return !rompu_;
}

bool Echange::envoyerMorceau(std::string_view morceau) {
    if (!commence_ || rompu_) return false;
    if (morceau.empty() || teteSeule_) return true;  // an empty chunk would end the body
    const auto octets = net::buffer(morceau.data(), morceau.size());
    const auto delai = delais_.delaiEnvoi(morceau.size());
    return enMorceaux_ ? ecrire(http::make_chunk(octets), delai) : ecrire(octets, delai);
}

// A HEAD's reply is whole once its head is out: nothing to cut.
void Echange::couperFlux() { rompu_ = commence_ && !teteSeule_; }

Suite Echange::terminer() {
    if (rompu_) return Suite::abandonner;
    if (enMorceaux_ && !teteSeule_ && !ecrire(http::make_chunk_last(), delais_.blocage)) return Suite::abandonner;
    return garder_ ? Suite::continuer : Suite::fermer;
}

}  // namespace zelvane
