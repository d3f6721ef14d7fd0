#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <vector>

#include <curl/curl.h>
#include <boost/algorithm/string/predicate.hpp>

#include "client_relais.hpp"

namespace zelvane {

namespace {

using Horloge = std::chrono::steady_clock;

// libcurl and the libraries it pulls in (TLS, HTTP/2, IDN...) weigh several megabytes of
// memory and a good part of the start-up: they are loaded only when a pictogram is first asked
// for. curl's header gives the types; these are the functions used.
struct Libcurl {
    decltype(&curl_global_init) global_init;
    decltype(&curl_share_init) share_init;
    decltype(&curl_share_setopt) share_setopt;
    decltype(&curl_share_cleanup) share_cleanup;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_reset) easy_reset;
    decltype(&curl_easy_cleanup) easy_cleanup;

    // Null when the library or one of its functions is missing.
    static const Libcurl* charger() {
        void* bibliotheque = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (bibliotheque == nullptr) return nullptr;
        static Libcurl fonctions;
        const auto lier = [&](auto& fonction, const char* nom) {
            fonction = reinterpret_cast<std::remove_reference_t<decltype(fonction)>>(dlsym(bibliotheque, nom));
            return fonction != nullptr;
        };
        if (!(lier(fonctions.global_init, "curl_global_init") && lier(fonctions.share_init, "curl_share_init") &&
              lier(fonctions.share_setopt, "curl_share_setopt") && lier(fonctions.easy_init, "curl_easy_init") &&
              lier(fonctions.easy_setopt, "curl_easy_setopt") && lier(fonctions.easy_perform, "curl_easy_perform") &&
              lier(fonctions.easy_getinfo, "curl_easy_getinfo") && lier(fonctions.easy_reset, "curl_easy_reset") &&
              lier(fonctions.share_cleanup, "curl_share_cleanup") && lier(fonctions.easy_cleanup, "curl_easy_cleanup")))
            return nullptr;
        return &fonctions;
    }
};

// One answer of an exchange (the redirects each give one): its head as it comes, then the
// callbacks. An exception from a callback must not cross libcurl's C frames: it is kept, the
// transfer stopped, and it is thrown again once libcurl has returned.
struct Transfert {
    Transfert(const Libcurl& curl_, CURL* poignee_, const ClientRelais::Destinataire& destinataire_)
        : curl(curl_), poignee(poignee_), destinataire(destinataire_) {}

    const Libcurl& curl;
    CURL* poignee;
    const ClientRelais::Destinataire& destinataire;
    std::optional<std::string> typeContenu;
    std::size_t tailleEntete = 0;
    bool avecAdresseSuivante = false;  // the current answer carries a Location
    bool redirection = false;          // the current answer is a redirect: its body is not ours
    bool enteteTransmis = false;
    Horloge::time_point prochainControle = Horloge::now();
    std::exception_ptr exception;

    long statut() const {
        long statut = 0;
        curl.easy_getinfo(poignee, CURLINFO_RESPONSE_CODE, &statut);
        return statut;
    }

    bool transmettreEntete() {
        enteteTransmis = true;
        return destinataire.surEntete(EnteteAmont{static_cast<unsigned>(statut()), typeContenu});
    }

    bool ligneEntete(std::string_view ligne) {
        if (boost::algorithm::istarts_with(ligne, "http/")) {
            typeContenu.reset();  // a new answer (after an interim one)
            tailleEntete = 0;
            avecAdresseSuivante = false;
        }
        tailleEntete += ligne.size();
        if (tailleEntete > ClientRelais::enteteMax) return false;
        if (boost::algorithm::istarts_with(ligne, "location:")) {
            avecAdresseSuivante = true;
        } else if (boost::algorithm::istarts_with(ligne, "content-type:")) {
            std::string_view valeur = ligne.substr(13);
            valeur.remove_prefix(std::min(valeur.find_first_not_of(" \t"), valeur.size()));
            typeContenu = std::string(valeur.substr(0, valeur.find_last_not_of(" \t\r\n") + 1));
        } else if ((ligne == "\r\n" || ligne == "\n") && !enteteTransmis) {
            const long code = statut();
            // A redirect is followed by the caller, or refused; interim answers are not the answer.
            redirection = code >= 300 && code < 400 && code != 304 && avecAdresseSuivante;
            if (code >= 200 && !redirection) return transmettreEntete();
        }
        return true;
    }

    bool donnees(std::string_view morceau) {
        if (redirection) return true;
        if (!enteteTransmis && !transmettreEntete()) return false;
        return destinataire.surDonnees(morceau);
    }

    // Called at least once a second while waiting: the browser's side is looked at a few times
    // a second at most, since each look costs system calls.
    bool abandonne() {
        const auto maintenant = Horloge::now();
        if (maintenant < prochainControle) return false;
        prochainControle = maintenant + std::chrono::milliseconds(200);
        return destinataire.abandonne && destinataire.abandonne();
    }

    template <typename Fonction>
    auto garder(Fonction&& fonction, decltype(fonction()) siException) {
        try {
            return fonction();
        } catch (...) {
            exception = std::current_exception();
            return siException;
        }
    }
};

std::size_t recevoirLigneEntete(char* donnees, std::size_t taille, std::size_t nombre, void* utilisateur) {
    auto& transfert = *static_cast<Transfert*>(utilisateur);
    const std::string_view ligne(donnees, taille * nombre);
    return transfert.garder([&] { return transfert.ligneEntete(ligne); }, false) ? ligne.size() : 0;
}

std::size_t recevoirCorps(char* donnees, std::size_t taille, std::size_t nombre, void* utilisateur) {
    auto& transfert = *static_cast<Transfert*>(utilisateur);
    const std::string_view morceau(donnees, taille * nombre);
    return transfert.garder([&] { return transfert.donnees(morceau); }, false) ? morceau.size() : 0;
}

int suivreProgres(void* utilisateur, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfert = *static_cast<Transfert*>(utilisateur);
    return transfert.garder([&] { return transfert.abandonne(); }, true) ? 1 : 0;
}

class ClientCurl final : public ClientRelais {
public:
    explicit ClientCurl(std::vector<std::string> originesPermises) : origines_(std::move(originesPermises)) {}

    ~ClientCurl() override {
        if (curl_ == nullptr) return;
        for (CURL* poignee : libres_) curl_->easy_cleanup(poignee);
        curl_->share_cleanup(partage_);
    }

    Issue obtenir(const std::string& adresse, const Destinataire& destinataire) override {
        std::call_once(chargement_, [this] { preparer(); });
        if (curl_ == nullptr) return Issue::injoignable;
        const auto echeance = Horloge::now() + delaiTotal;
        const std::unique_ptr<CURL, Rendre> poignee(prendre(), Rendre{this});
        if (poignee == nullptr) return Issue::injoignable;
        std::string suivante = adresse;
        for (int redirections = 0;; ++redirections) {
            Transfert transfert(*curl_, poignee.get(), destinataire);
            const auto reste = std::chrono::ceil<std::chrono::milliseconds>(echeance - Horloge::now()).count();
            if (reste <= 0) return Issue::injoignable;
            const CURLcode resultat = echanger(poignee.get(), suivante, reste, transfert);
            if (transfert.exception) std::rethrow_exception(transfert.exception);
            if (transfert.redirection) {
                char* cible = nullptr;
                curl_->easy_getinfo(poignee.get(), CURLINFO_REDIRECT_URL, &cible);
                if (resultat != CURLE_OK || redirections == redirectionsMax || cible == nullptr ||
                    !surOrigines(cible, origines_))
                    return Issue::injoignable;
                suivante = cible;
                continue;
            }
            if (resultat == CURLE_OK && !transfert.enteteTransmis) transfert.transmettreEntete();
            if (!transfert.enteteTransmis) return Issue::injoignable;
            return resultat == CURLE_OK ? Issue::complete : Issue::interrompue;
        }
    }

private:
    struct Rendre {
        ClientCurl* client;
        void operator()(CURL* poignee) const { client->rendre(poignee); }
    };

    void preparer() {
        curl_ = Libcurl::charger();
        if (curl_ == nullptr) return;
        curl_->global_init(CURL_GLOBAL_DEFAULT);
        // Connections, name lookups and TLS sessions are kept between requests through the share
        // handle; cookies are not shared (and no cookie engine is ever enabled).
        partage_ = curl_->share_init();
        curl_->share_setopt(partage_, CURLSHOPT_LOCKFUNC, verrouiller);
        curl_->share_setopt(partage_, CURLSHOPT_UNLOCKFUNC, deverrouiller);
        curl_->share_setopt(partage_, CURLSHOPT_USERDATA, this);
        curl_->share_setopt(partage_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_->share_setopt(partage_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_->share_setopt(partage_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    // One answer; redirects are not followed here, so that each target can be checked first.
    CURLcode echanger(CURL* poignee, const std::string& adresse, long resteMs, Transfert& transfert) {
        const Libcurl& curl = *curl_;
        const std::string agentTexte(agent);
        curl.easy_reset(poignee);
        curl.easy_setopt(poignee, CURLOPT_URL, adresse.c_str());
        curl.easy_setopt(poignee, CURLOPT_PATH_AS_IS, 1L);  // the escaped path leaves byte for byte
        curl.easy_setopt(poignee, CURLOPT_SHARE, partage_);
        curl.easy_setopt(poignee, CURLOPT_USERAGENT, agentTexte.c_str());
        curl.easy_setopt(poignee, CURLOPT_PROTOCOLS_STR, "https");
        curl.easy_setopt(poignee, CURLOPT_TIMEOUT_MS, resteMs);
        curl.easy_setopt(poignee, CURLOPT_ACCEPT_ENCODING, "");           // every coding libcurl decodes
        curl.easy_setopt(poignee, CURLOPT_NOSIGNAL, 1L);                  // many transfers on many threads
        curl.easy_setopt(poignee, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // the proxy's answer is not ours
        curl.easy_setopt(poignee, CURLOPT_HEADERFUNCTION, recevoirLigneEntete);
        curl.easy_setopt(poignee, CURLOPT_HEADERDATA, &transfert);
        curl.easy_setopt(poignee, CURLOPT_WRITEFUNCTION, recevoirCorps);
        curl.easy_setopt(poignee, CURLOPT_WRITEDATA, &transfert);
        curl.easy_setopt(poignee, CURLOPT_NOPROGRESS, 0L);
        curl.easy_setopt(poignee, CURLOPT_XFERINFOFUNCTION, suivreProgres);
        curl.easy_setopt(poignee, CURLOPT_XFERINFODATA, &transfert);
        return curl.easy_perform(poignee);
    }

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
        return curl_->easy_init();
    }

    void rendre(CURL* poignee) {
        std::lock_guard verrou(mutexLibres_);
        libres_.push_back(poignee);
    }

    static void verrouiller(CURL*, curl_lock_data donnee, curl_lock_access, void* utilisateur) {
        static_cast<ClientCurl*>(utilisateur)->verrous_[donnee].lock();
    }
    static void deverrouiller(CURL*, curl_lock_data donnee, void* utilisateur) {
        static_cast<ClientCurl*>(utilisateur)->verrous_[donnee].unlock();
    }

    const std::vector<std::string> origines_;
    std::once_flag chargement_;
    const Libcurl* curl_ = nullptr;
    CURLSH* partage_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> verrous_;
    std::mutex mutexLibres_;
    std::vector<CURL*> libres_;
};

}  // namespace

std::unique_ptr<ClientRelais> creerClientRelais(std::vector<std::string> originesPermises) {
    return std::make_unique<ClientCurl>(std::move(originesPermises));
}

}  // namespace zelvane
