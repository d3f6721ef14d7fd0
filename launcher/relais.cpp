#include "relais.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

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

}  // namespace

bool typeDangereux(std::string_view typeContenu) {
    // A browser reads a value holding several types, separated by commas, as the last one it can
    // parse: each part is judged. A comma inside a quoted parameter only makes more parts.
    std::vector<std::string> parties;
    boost::algorithm::split(parties, typeContenu, boost::algorithm::is_any_of(","));
    return std::ranges::any_of(parties, [](const std::string& partie) {
        // The white space HTTP allows around a media type: spaces and tabs.
        const std::string media = boost::algorithm::to_lower_copy(
            boost::algorithm::trim_copy_if(partie.substr(0, partie.find(';')), boost::algorithm::is_any_of(" \t")));
        const auto barre = media.find('/');
        const std::string_view genre = std::string_view(media).substr(0, barre);
        const std::string_view sousType =
            barre == std::string::npos ? std::string_view() : std::string_view(media).substr(barre + 1);
        // "xml" covers text/xml, application/xhtml+xml, image/svg+xml; "script" every script type
        // (javascript, ecmascript, jscript, livescript, vbscript...).
        return genre == "multipart" || sousType == "html" || sousType.find("xml") != std::string_view::npos ||
               sousType.find("xsl") != std::string_view::npos || sousType.find("script") != std::string_view::npos;
    });
}

namespace {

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

Gestionnaire relais(std::string prefixe, std::string origine, ClientRelais& client) {
    return [prefixe = std::move(prefixe), origine = std::move(origine), &client](const Requete& requete,
                                                                                 Reponse& reponse) {
        std::string_view chemin = cheminBrut(requete.message.target()).value_or("");
        if (chemin.starts_with(prefixe)) chemin.remove_prefix(prefixe.size());
        if (!chemin.starts_with('/') || chemin.find("..") != std::string_view::npos) {
            erreurTexte(reponse, http::status::bad_request, "chemin invalide");
            return;
        }
        const Place place;
        // A browser already gone costs no transfer: under load, many leave before their turn.
        if (!place.prise() || (requete.canal != nullptr && requete.canal->clientParti())) {
            erreurTexte(reponse, http::status::bad_gateway, "ARASAAC injoignable");
            return;
        }

        enum class Suite { aucune, sansCorps, flux } suite = Suite::aucune;  // aucune: nothing relayed
        ClientRelais::Destinataire destinataire;
        destinataire.surEntete = [&](const EnteteAmont& entete) {
            // A type that is not copied whole is not copied, and one that cannot pass is refused
            // with its body; a bodiless answer only loses it (a 304's would go on the answer the
            // browser keeps). An answer without a type passes: nothing guesses one.
            const std::optional<std::string>& type = entete.typeContenu;
            const bool typeSur = !type || (valeurVisible(*type) && !typeDangereux(*type));
            const bool sansCorps = entete.statut == 204 || entete.statut == 304;
            if (entete.statut < 200 || entete.statut > 599 || (!sansCorps && !typeSur)) return false;
            if (type && typeSur) reponse.set(http::field::content_type, *type);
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
