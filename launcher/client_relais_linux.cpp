#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include <curl/curl.h>
#include <boost/algorithm/string/predicate.hpp>

#include "client_relais.hpp"

namespace zelvane {

namespace {

// One transfer: the head lines of the current answer and the callbacks.
struct Transfert {
    CURL* poignee;
    const std::function<void(const EnteteAmont&)>& surEntete;
    const std::function<void(std::string_view)>& surDonnees;
    std::optional<std::string> typeContenu;
    bool avecAdresseSuivante = false;  // the current answer carries a Location
    bool enteteTransmis = false;

    void transmettreEntete() {
        long statut = 0;
        curl_easy_getinfo(poignee, CURLINFO_RESPONSE_CODE, &statut);
        enteteTransmis = true;
        surEntete(EnteteAmont{static_cast<unsigned>(statut), typeContenu});
    }
};

std::size_t recevoirLigneEntete(char* donnees, std::size_t taille, std::size_t nombre, void* utilisateur) {
    auto& transfert = *static_cast<Transfert*>(utilisateur);
    const std::string_view ligne(donnees, taille * nombre);
    if (boost::algorithm::istarts_with(ligne, "http/")) {
        transfert.typeContenu.reset();  // a new answer in a redirect chain
        transfert.avecAdresseSuivante = false;
    } else if (boost::algorithm::istarts_with(ligne, "location:")) {
        transfert.avecAdresseSuivante = true;
    } else if (boost::algorithm::istarts_with(ligne, "content-type:")) {
        std::string_view valeur = ligne.substr(13);
        valeur.remove_prefix(std::min(valeur.find_first_not_of(" \t"), valeur.size()));
        transfert.typeContenu = std::string(valeur.substr(0, valeur.find_last_not_of(" \t\r\n") + 1));
    } else if ((ligne == "\r\n" || ligne == "\n") && !transfert.enteteTransmis) {
        long statut = 0;
        curl_easy_getinfo(transfert.poignee, CURLINFO_RESPONSE_CODE, &statut);
        // Interim answers and the redirects that libcurl follows (or refuses past the tenth) are
        // not the answer.
        const bool redirection = statut >= 300 && statut < 400 && statut != 304 && transfert.avecAdresseSuivante;
        if (statut >= 200 && !redirection) transfert.transmettreEntete();
    }
    return taille * nombre;
}

std::size_t recevoirCorps(char* donnees, std::size_t taille, std::size_t nombre, void* utilisateur) {
    auto& transfert = *static_cast<Transfert*>(utilisateur);
    if (!transfert.enteteTransmis) transfert.transmettreEntete();
    transfert.surDonnees(std::string_view(donnees, taille * nombre));
    return taille * nombre;
}

class ClientCurl final : public ClientRelais {
public:
    ClientCurl() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Connections, name lookups and TLS sessions are kept between requests through the share
        // handle; cookies are not shared (and no cookie engine is ever enabled).
        partage_ = curl_share_init();
        curl_share_setopt(partage_, CURLSHOPT_LOCKFUNC, verrouiller);
        curl_share_setopt(partage_, CURLSHOPT_UNLOCKFUNC, deverrouiller);
        curl_share_setopt(partage_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(partage_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(partage_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(partage_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    ~ClientCurl() override {
        for (CURL* poignee : libres_) curl_easy_cleanup(poignee);
        curl_share_cleanup(partage_);
    }

    Issue obtenir(const std::string& adresse, const std::function<void(const EnteteAmont&)>& surEntete,
                  const std::function<void(std::string_view)>& surDonnees) override {
        CURL* poignee = prendre();
        if (poignee == nullptr) return Issue::injoignable;
        Transfert transfert{poignee, surEntete, surDonnees, {}};
        const std::string agentTexte(agent);
        curl_easy_setopt(poignee, CURLOPT_URL, adresse.c_str());
        curl_easy_setopt(poignee, CURLOPT_PATH_AS_IS, 1L);  // the escaped path leaves byte for byte
        curl_easy_setopt(poignee, CURLOPT_SHARE, partage_);
        curl_easy_setopt(poignee, CURLOPT_USERAGENT, agentTexte.c_str());
        curl_easy_setopt(poignee, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(poignee, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(poignee, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(poignee, CURLOPT_MAXREDIRS, static_cast<long>(redirectionsMax));
        curl_easy_setopt(poignee, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(delaiTotal).count()));
        curl_easy_setopt(poignee, CURLOPT_ACCEPT_ENCODING, "");           // every coding libcurl decodes
        curl_easy_setopt(poignee, CURLOPT_NOSIGNAL, 1L);                  // many transfers on many threads
        curl_easy_setopt(poignee, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // the proxy's answer is not ours
        curl_easy_setopt(poignee, CURLOPT_HEADERFUNCTION, recevoirLigneEntete);
        curl_easy_setopt(poignee, CURLOPT_HEADERDATA, &transfert);
        curl_easy_setopt(poignee, CURLOPT_WRITEFUNCTION, recevoirCorps);
        curl_easy_setopt(poignee, CURLOPT_WRITEDATA, &transfert);
        const CURLcode resultat = curl_easy_perform(poignee);
        if (resultat == CURLE_OK && !transfert.enteteTransmis) transfert.transmettreEntete();
        rendre(poignee);
        if (!transfert.enteteTransmis) return Issue::injoignable;
        return resultat == CURLE_OK ? Issue::complete : Issue::interrompue;
    }

private:
    // Handles are kept between requests: a fresh one would build its transfer state and load the
    // certificate store again each time.
    CURL* prendre() {
        {
            std::lock_guard verrou(mutexLibres_);
            if (!libres_.empty()) {
                CURL* poignee = libres_.back();
                libres_.pop_back();
                return poignee;
            }
        }
        return curl_easy_init();
    }

    void rendre(CURL* poignee) {
        curl_easy_reset(poignee);
        std::lock_guard verrou(mutexLibres_);
        libres_.push_back(poignee);
    }

    static void verrouiller(CURL*, curl_lock_data donnee, curl_lock_access, void* utilisateur) {
        static_cast<ClientCurl*>(utilisateur)->verrous_[donnee].lock();
    }
    static void deverrouiller(CURL*, curl_lock_data donnee, void* utilisateur) {
        static_cast<ClientCurl*>(utilisateur)->verrous_[donnee].unlock();
    }

    CURLSH* partage_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> verrous_;
    std::mutex mutexLibres_;
    std::vector<CURL*> libres_;
};

}  // namespace

std::unique_ptr<ClientRelais> creerClientRelais() { return std::make_unique<ClientCurl>(); }

}  // namespace zelvane
