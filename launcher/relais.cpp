#include "relais.hpp"

#include <algorithm>
#include <atomic>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/beast/core/string.hpp>

#include "routeur.hpp"

namespace zelvane {

namespace {

// Browsers send paths already escaped; a raw byte that cannot stand in an address is escaped
// here so that the address can always be formed. Existing escapes are left as they are.
bool octetAdmisDansAdresse(unsigned char c) { return c > 0x20 && c < 0x7F && c != '#'; }

// A bare CR or any other control byte in a value would end the header early in the browser.
bool valeurVisible(std::string_view valeur) {
    return std::ranges::all_of(valeur, [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

bool typeAdmis(std::string_view type, const std::vector<std::string>& admis) {
    // The white space HTTP allows around a media type: spaces and tabs.
    const std::string media =
        boost::algorithm::trim_copy_if(std::string(type.substr(0, type.find(';'))), boost::algorithm::is_any_of(" \t"));
    return std::ranges::any_of(admis, [&](const std::string& a) { return boost::beast::iequals(media, a); });
}

// Relays under way over both routes.
std::atomic<unsigned> relaisEnCours{0};

class Place {
public:
    Place() : prise_(relaisEnCours.fetch_add(1) < relaisSimultanesMax) {}
    ~Place() { relaisEnCours.fetch_sub(1); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    bool prise() const { return prise_; }

private:
    bool prise_;
};

}  // namespace

Gestionnaire relais(std::string prefixe, std::string origine, std::vector<std::string> typesAdmis,
                    ClientRelais& client) {
    return [prefixe = std::move(prefixe), origine = std::move(origine), typesAdmis = std::move(typesAdmis), &client](
               const Requete& requete, Reponse& reponse) {
        std::string_view chemin = cheminBrut(requete.message.target()).value_or("");
        if (chemin.starts_with(prefixe)) chemin.remove_prefix(prefixe.size());
        if (!chemin.starts_with('/') || chemin.find("..") != std::string_view::npos) {
            erreurTexte(reponse, http::status::bad_request, "chemin invalide");
            return;
        }
        const Place place;
        if (!place.prise()) {
            erreurTexte(reponse, http::status::bad_gateway, "ARASAAC injoignable");
            return;
        }

        enum class Suite { aucune, sansCorps, flux } suite = Suite::aucune;  // aucune: nothing relayed
        ClientRelais::Destinataire destinataire;
        destinataire.surEntete = [&](const EnteteAmont& entete) {
            // A type that is not copied whole is not copied; a 304 carries one only when admitted,
            // since the browser would put it on the answer it keeps.
            std::optional<std::string_view> type = entete.typeContenu;
            if (type && !(valeurVisible(*type) && typeAdmis(*type, typesAdmis))) type.reset();
            const bool sansCorps = entete.statut == 204 || entete.statut == 304;
            if (entete.statut < 200 || entete.statut > 599 || (!sansCorps && !type)) return false;
            if (type) reponse.set(http::field::content_type, *type);
            reponse.set(http::field::cache_control, "max-age=86400");
            reponse.set("Content-Security-Policy", politiqueRelais);
            reponse.result(entete.statut);
            // Whatever an upstream sends after such a head, the reply has no body.
            if (sansCorps) {
                suite = Suite::sansCorps;
                return false;
            }
            suite = Suite::flux;
            return requete.canal->commencerFlux(reponse);
        };
        destinataire.surDonnees = [&](std::string_view morceau) { return requete.canal->envoyerMorceau(morceau); };
        destinataire.abandonne = [&] { return requete.canal->clientParti(); };

        const ClientRelais::Issue issue =
            client.obtenir(origine + encoderOctets(chemin, octetAdmisDansAdresse), destinataire);
        switch (suite) {
            case Suite::aucune: erreurTexte(reponse, http::status::bad_gateway, "ARASAAC injoignable"); return;
            case Suite::sansCorps: return;
            case Suite::flux:
                if (issue != ClientRelais::Issue::complete) requete.canal->couperFlux();
                return;
        }
    };
}

}  // namespace zelvane
