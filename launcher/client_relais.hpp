#pragma once
// The relay's HTTPS client, one for the whole process and safe for concurrent use: 20 s overall
// limit per exchange (connection, redirects and body), up to 10 redirects, proxy from the usual
// environment variables, bodies delivered decoded, connections reused, no cookies.
// libcurl on Linux (client_relais_linux.cpp), WinHTTP on Windows (client_relais_windows.cpp).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    static constexpr std::string_view agent = "Zelvane-CAA/1.0";

    enum class Issue {
        injoignable,  // no answer head: no connection, TLS refused, too many redirects, limit passed
        interrompue,  // the head came, the body did not arrive whole
        complete,
    };

    virtual ~ClientRelais() = default;

    // GET of an https address, already escaped; the only header set is User-Agent. `surEntete` runs
    // once when the final head arrives, then `surDonnees` for each piece of the decoded body as it
    // arrives; the next piece is read only once the callback has returned.
    virtual Issue obtenir(const std::string& adresse, const std::function<void(const EnteteAmont&)>& surEntete,
                          const std::function<void(std::string_view)>& surDonnees) = 0;
};

// The platform's client.
std::unique_ptr<ClientRelais> creerClientRelais();

// The proxy variables in WinHTTP's terms, read the way libcurl reads them: https_proxy gives
// "host:port" (port 1080 when none is given; scheme, credentials and path dropped, since WinHTTP
// takes none of them); each no_proxy name covers the host and its subdomains; "*" means no proxy.
struct ReglageMandataire {
    std::string serveur;        // empty: no proxy
    std::string contournement;  // WinHTTP bypass list, names separated by ";"
};
ReglageMandataire reglageMandataire(std::string_view httpsProxy, std::string_view noProxy);

}  // namespace zelvane
