/*
 * Fetches one https address through WinHTTP and streams the answer to the caller's callbacks, head
 * first and then body pieces. One deadline spans the whole fetch: each hop opens its own
 * connection and request on the shared session, and a redirect comes back as an address to be
 * checked against the permitted origins before the next hop. During a hop a watcher thread shares
 * the request handle with the calling thread, which blocks in WinHTTP without the lock and takes
 * it only to run a callback.
 */
#include "client_relais.hpp"

#include <shlwapi.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <cwchar>
#include <memory>
#include <mutex>
#include <thread>

#include "systeme.hpp"
#include "systeme_windows.hpp"

namespace zelvane {

namespace {

using Horloge = std::chrono::steady_clock;

// Suits a handle with a single owner, such as the connection; unique_ptr skips it for null. The
// request handle is left out because two threads may close it.
struct FermerPoignee {
    void operator()(void* poignee) const { WinHttpCloseHandle(poignee); }
};
using Poignee = std::unique_ptr<void, FermerPoignee>;

// WinHTTP's limits are per operation, and it does not know the browser: this closes the request
// at the overall deadline or once the browser has gone, which makes a call blocked on it return.
// The browser's side is looked at under the same lock as the caller's callbacks, which use the
// same connection.
class Minuteur {
public:
    Minuteur(HINTERNET requete, Horloge::time_point echeance, const std::function<bool()>& abandonne)
        : requete_(requete), abandonne_(abandonne), fil_([this, echeance] { surveiller(echeance); }) {}

    // Stops the watcher before touching the handle: once join returns, ferme_ can be read without
    // the lock and tells whether the watcher has already closed the request, so it is closed
    // exactly once.
    ~Minuteur() {
        {
            std::lock_guard verrou(mutex_);
            fini_ = true;
        }
        condition_.notify_all();
        fil_.join();
        if (!ferme_) WinHttpCloseHandle(requete_);
    }

    Minuteur(const Minuteur&) = delete;
    Minuteur& operator=(const Minuteur&) = delete;

    // While fonction runs, the watcher can neither call abandonne_ nor close the request, so a
    // slow callback also delays the deadline. The mutex is not recursive: fonction must not call
    // back into sousVerrou.
    template <typename Fonction>
    auto sousVerrou(Fonction&& fonction) {
        std::lock_guard verrou(mutex_);
        return fonction();
    }

private:
    void surveiller(Horloge::time_point echeance) {
        std::unique_lock verrou(mutex_);
        for (;;) {
            // Wakes at least every 200 ms to ask about the browser, sooner if the deadline is
            // nearer: with 450 ms left it wakes at about 200, 400 and 450 ms. The wait releases
            // the lock, which is held the rest of the time.
            const auto reveil = std::min(echeance, Horloge::now() + std::chrono::milliseconds(200));
            if (condition_.wait_until(verrou, reveil, [this] { return fini_; })) return;
            // An empty abandonne_ leaves only the deadline to end the wait.
            if (Horloge::now() >= echeance || (abandonne_ && abandonne_())) break;
        }
        ferme_ = true;
        WinHttpCloseHandle(requete_);
    }

    HINTERNET requete_;
    // A reference, so the caller's function must outlive this object.
    const std::function<bool()>& abandonne_;
    std::mutex mutex_;
    std::condition_variable condition_;
    bool fini_ = false;
    bool ferme_ = false;
    // Declared last because members are initialised in this order: the thread starts at once and
    // uses the mutex, the condition and both flags.
    std::thread fil_;
};

// Each operation may take at most what is left of the overall limit.
bool limiterAuReste(HINTERNET requete, Horloge::time_point echeance) {
    // Rounded up, so 0.4 ms left gives 1. WinHTTP takes a timeout of 0 as no limit at all, which
    // is why 0 must not get past the next test.
    const auto reste = std::chrono::ceil<std::chrono::milliseconds>(echeance - Horloge::now()).count();
    if (reste <= 0) return false;
    const int delai = static_cast<int>(reste);
    DWORD attenteReponse = static_cast<DWORD>(reste);  // waiting for the head has a limit of its own
    WinHttpSetOption(requete, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &attenteReponse, sizeof attenteReponse);
    return WinHttpSetTimeouts(requete, delai, delai, delai, delai) != FALSE;
}

// Asks twice: the first call has no buffer and is expected to fail with the size in bytes,
// terminator included; the second fills the string and gives the size without it. For "text/html"
// that is 20 bytes, then 18, so 10 characters cut to 9. Any other error on the first call counts
// as no such header.
std::optional<std::wstring> lireEntete(HINTERNET requete, DWORD quoi) {
    DWORD taille = 0;
    WinHttpQueryHeaders(requete, quoi, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &taille,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    std::wstring valeur(taille / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(requete, quoi, WINHTTP_HEADER_NAME_BY_INDEX, valeur.data(), &taille,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    valeur.resize(taille / sizeof(wchar_t));
    return valeur;
}

class ClientWinHttp final : public ClientRelais {
public:
    explicit ClientWinHttp(std::vector<std::string> originesPermises) : origines_(std::move(originesPermises)) {
        // WinHTTP ignores the proxy variables: they are read here, as libcurl reads them on Linux.
        std::string mandataire = variableEnvironnement("https_proxy");
        // The lower-case name wins; the upper-case one is read only when the first is empty.
        if (mandataire.empty()) mandataire = variableEnvironnement("HTTPS_PROXY");
        std::string exceptions = variableEnvironnement("no_proxy");
        if (exceptions.empty()) exceptions = variableEnvironnement("NO_PROXY");
        const auto reglage = reglageMandataire(mandataire, exceptions);
        const std::wstring agentLarge = enLarge(agent);
        if (reglage.serveur.empty()) {
            session_ = WinHttpOpen(agentLarge.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
        } else {
            const std::wstring serveur = enLarge(reglage.serveur);
            const std::wstring contournement = enLarge(reglage.contournement);
            session_ = WinHttpOpen(agentLarge.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, serveur.c_str(),
                                   contournement.empty() ? WINHTTP_NO_PROXY_BYPASS : contournement.c_str(), 0);
        }
        // Where the system cannot decode, no Accept-Encoding is sent, so no body comes compressed.
        DWORD codages = WINHTTP_DECOMPRESSION_FLAG_ALL;
        if (session_ != nullptr) WinHttpSetOption(session_, WINHTTP_OPTION_DECOMPRESSION, &codages, sizeof codages);
    }

    ~ClientWinHttp() override {
        if (session_ != nullptr) WinHttpCloseHandle(session_);
    }

    Issue obtenir(const std::string& adresse, const Destinataire& destinataire) override {
        const auto echeance = Horloge::now() + delaiTotal;
        std::string suivante = adresse;
        for (int redirections = 0;; ++redirections) {
            Echange echange = echangerAvec(suivante, echeance, destinataire);
            if (!echange.redirection) return echange.issue;
            // Allows redirectionsMax redirects, hence one request more than that. The target is
            // checked before any connection to it is opened.
            if (redirections == redirectionsMax || !surOrigines(*echange.redirection, origines_))
                return Issue::injoignable;
            suivante = std::move(*echange.redirection);
        }
    }

private:
    // One answer; redirects are not followed by WinHTTP, so that each target can be checked first.
    struct Echange {
        // The default stands for every failure before surEntete is called, when the caller has
        // received nothing. Later failures return interrompue instead.
        Issue issue = Issue::injoignable;
        std::optional<std::string> redirection;  // the next address, made absolute
    };

    Echange echangerAvec(const std::string& adresse, Horloge::time_point echeance, const Destinataire& destinataire) {
        constexpr std::string_view schema = "https://";
        if (session_ == nullptr || !adresse.starts_with(schema)) return {};
        const std::string_view reste = std::string_view(adresse).substr(schema.size());
        // Without a slash find gives npos, which min turns into the full length, and the path
        // becomes "/". For h:8443/a?b=1 after the scheme, barre is 6, the host h, the port 8443
        // and the path /a?b=1.
        const std::size_t barre = std::min(reste.find('/'), reste.size());
        std::string_view hote = reste.substr(0, barre);
        INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
        if (const auto deuxPoints = hote.rfind(':'); deuxPoints != std::string_view::npos) {
            port = static_cast<INTERNET_PORT>(std::stoi(std::string(hote.substr(deuxPoints + 1))));
            hote = hote.substr(0, deuxPoints);
        }
        const std::string chemin = barre < reste.size() ? std::string(reste.substr(barre)) : "/";

        const Poignee connexion(WinHttpConnect(session_, enLarge(hote).c_str(), port, 0));
        if (connexion == nullptr) return {};
        // The path is already escaped and must leave byte for byte.
        const HINTERNET requete = WinHttpOpenRequest(
            connexion.get(), L"GET", enLarge(chemin).c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
            WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY);
        if (requete == nullptr) return {};
        // Takes over closing requete, so nothing below may close it. Being declared after
        // connexion, it is destroyed first, and the request closes before its connection.
        Minuteur minuteur(requete, echeance, destinataire.abandonne);
        return echanger(requete, adresse, echeance, minuteur, destinataire);
    }

    static Echange echanger(HINTERNET requete, const std::string& adresse, Horloge::time_point echeance,
                            Minuteur& minuteur, const Destinataire& destinataire) {
        // The session outlives a single fetch, so cookies kept in it would otherwise go out with
        // later requests.
        DWORD sansCookies = WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(requete, WINHTTP_OPTION_DISABLE_FEATURE, &sansCookies, sizeof sansCookies);
        DWORD politique = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(requete, WINHTTP_OPTION_REDIRECT_POLICY, &politique, sizeof politique);
        DWORD enteteMaxMot = static_cast<DWORD>(enteteMax);
        WinHttpSetOption(requete, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &enteteMaxMot, sizeof enteteMaxMot);
        if (!limiterAuReste(requete, echeance) ||
            !WinHttpSendRequest(requete, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !WinHttpReceiveResponse(requete, nullptr))
            return {};
        // Where the system does not hold the limit itself, the head is measured here.
        const auto brut = lireEntete(requete, WINHTTP_QUERY_RAW_HEADERS_CRLF);
        if (!brut || brut->size() > enteteMax) return {};

        DWORD statut = 0;
        DWORD taille = sizeof statut;
        if (!WinHttpQueryHeaders(requete, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &statut, &taille, WINHTTP_NO_HEADER_INDEX))
            return {};
        // A 304 is not a redirect, and a 3xx without Location leads nowhere: both go on to the
        // caller like any other answer.
        if (statut >= 300 && statut < 400 && statut != 304)
            if (const auto location = lireEntete(requete, WINHTTP_QUERY_LOCATION)) {
                std::wstring absolue(8192, L'\0');  // far beyond any address a browser takes
                DWORD longueur = static_cast<DWORD>(absolue.size());
                // Resolves a relative Location against the current address: ../c seen from /a/b/d
                // gives /a/c. On success longueur changes from the buffer's capacity to the length
                // written, without the terminator; a result too long for the buffer fails the hop.
                if (UrlCombineW(enLarge(adresse).c_str(), location->c_str(), absolue.data(), &longueur, 0) != S_OK)
                    return {};
                absolue.resize(longueur);
                return {Issue::injoignable, enUtf8(absolue)};
            }
        EnteteAmont entete{static_cast<unsigned>(statut), {}};
        if (const auto type = lireEntete(requete, WINHTTP_QUERY_CONTENT_TYPE)) entete.typeContenu = enUtf8(*type);
        if (!minuteur.sousVerrou([&] { return destinataire.surEntete(entete); })) return {Issue::interrompue, {}};

        // Wine reports a connection closed before the announced length as a clean end; an
        // uncoded body must reach its length to count as whole.
        std::optional<unsigned long long> longueurAnnoncee;
        // Content-Length counts bytes as sent, while recus counts them as WinHTTP delivers them,
        // after any decoding, so the two compare only for an uncoded body.
        if (!lireEntete(requete, WINHTTP_QUERY_CONTENT_ENCODING))
            if (const auto longueur = lireEntete(requete, WINHTTP_QUERY_CONTENT_LENGTH))
                longueurAnnoncee = std::wcstoull(longueur->c_str(), nullptr, 10);
        unsigned long long recus = 0;
        const auto fin = [&]() -> Echange {
            // With 1000 bytes announced and 600 received the result is interrompue; without an
            // announced length a clean end counts as complete.
            return {longueurAnnoncee && recus < *longueurAnnoncee ? Issue::interrompue : Issue::complete, {}};
        };
        std::string tampon;
        for (;;) {
            DWORD disponible = 0;
            // Set again before each piece, since the time left has shrunk; the call then blocks
            // until bytes arrive or the body ends, which it reports as 0.
            if (!limiterAuReste(requete, echeance) || !WinHttpQueryDataAvailable(requete, &disponible))
                return {Issue::interrompue, {}};
            if (disponible == 0) return fin();
            // Caps the memory used per piece: of 100000 bytes available, 65536 are asked for now
            // and the others on later passes.
            tampon.resize(std::min<DWORD>(disponible, 64 * 1024));
            DWORD lus = 0;
            if (!WinHttpReadData(requete, tampon.data(), static_cast<DWORD>(tampon.size()), &lus))
                return {Issue::interrompue, {}};
            if (lus == 0) return fin();
            recus += lus;
            // The view covers the lus bytes really read, not the whole buffer, and holds only
            // during the call, because the next pass overwrites tampon.
            if (!minuteur.sousVerrou([&] { return destinataire.surDonnees(std::string_view(tampon.data(), lus)); }))
                return {Issue::interrompue, {}};
        }
    }

    const std::vector<std::string> origines_;
    // Stays null when WinHttpOpen fails; each fetch then ends as injoignable.
    HINTERNET session_ = nullptr;
};

}  // namespace

std::unique_ptr<ClientRelais> creerClientRelais(std::vector<std::string> originesPermises) {
    return std::make_unique<ClientWinHttp>(std::move(originesPermises));
}

}  // namespace zelvane
