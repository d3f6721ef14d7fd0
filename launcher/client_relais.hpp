#pragma once
// The relay's HTTPS client, one for the whole process and safe for concurrent use: 20 s overall
// limit per exchange (connection, redirects and body), up to 10 redirects and only within the
// origins it is given, heads bounded, proxy from the usual environment variables, bodies
// delivered decoded, connections reused, no cookies.
// libcurl on Linux (client_relais_linux.cpp, loaded at the first exchange), WinHTTP on Windows
// (client_relais_windows.cpp).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane {

// The head of the final upstream answer, after redirects.
struct EnteteAmont {
    unsigned statut = 0;
    std::optional<std::string> typeContenu;  // absent when the upstream sent no Content-Type
};

class ClientRelais {
public:
    static constexpr std::chrono::seconds delaiTotal{20};
    static constexpr int redirectionsMax = 10;
    // An answer whose head is larger is no answer: ARASAAC's heads hold about a kilobyte.
    static constexpr std::size_t enteteMax = 32 * 1024;
    static constexpr std::string_view agent = "Zelvane-CAA/1.0";

    enum class Issue {
        injoignable,  // no answer head: no connection, TLS refused, too many redirects or one
                      // outside the origins, head too large, limit passed, given up while waiting
        interrompue,  // the head came, the body did not arrive whole (or a callback stopped it)
        complete,
    };

    virtual ~ClientRelais() = default;

    // What the caller does with an exchange; each callback returning false ends the transfer at
    // once (its connection is not kept).
    struct Destinataire {
        std::function<bool(const EnteteAmont&)> surEntete;  // once, when the final head arrives
        std::function<bool(std::string_view)> surDonnees;   // each piece of the decoded body
        std::function<bool()> abandonne;                    // polled while waiting: true gives up
    };

    // GET of an https address, already escaped; the only header set is User-Agent. The next piece
    // of the body is read only once `surDonnees` has returned.
    virtual Issue obtenir(const std::string& adresse, const Destinataire& destinataire) = 0;
};

// The platform's client, following redirects only to addresses on `originesPermises`
// ("https://host", no trailing slash).
std::unique_ptr<ClientRelais> creerClientRelais(std::vector<std::string> originesPermises);

// Whether `adresse` lies on one of `origines`: the origin exactly, then "/", "?" or nothing.
bool surOrigines(std::string_view adresse, const std::vector<std::string>& origines);

// The proxy variables in WinHTTP's terms, read the way libcurl reads them: https_proxy gives
// "host:port" (port 1080 when none is given; scheme, credentials and path dropped, since WinHTTP
// takes none of them); each no_proxy name covers the host and its subdomains; "*" means no proxy.
struct ReglageMandataire {
    std::string serveur;        // empty: no proxy
    std::string contournement;  // WinHTTP bypass list, names separated by ";"
};
ReglageMandataire reglageMandataire(std::string_view httpsProxy, std::string_view noProxy);

}  // namespace zelvane
