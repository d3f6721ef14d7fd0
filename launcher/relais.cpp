#include "relais.hpp"

#include "routeur.hpp"

namespace zelvane {

namespace {

// Browsers send paths already escaped; a raw byte that cannot stand in an address is escaped
// here so that the address can always be formed. Existing escapes are left as they are.
bool octetAdmisDansAdresse(unsigned char c) { return c > 0x20 && c < 0x7F && c != '#'; }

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

        bool commence = false;
        bool navigateurParti = false;
        // The transfer runs to its end or its limit even once the browser has gone: only the
        // copy stops.
        const ClientRelais::Issue issue = client.obtenir(
            origine + encoderOctets(chemin, octetAdmisDansAdresse),
            [&](const EnteteAmont& entete) {
                if (entete.typeContenu) reponse.set(http::field::content_type, *entete.typeContenu);
                reponse.set(http::field::cache_control, "max-age=86400");
                reponse.result(entete.statut);
                commence = true;
                navigateurParti = !requete.canal->commencerFlux(reponse);
            },
            [&](std::string_view morceau) {
                if (!navigateurParti) navigateurParti = !requete.canal->envoyerMorceau(morceau);
            });
        if (!commence) {
            erreurTexte(reponse, http::status::bad_gateway, "ARASAAC injoignable");
            return;
        }
        if (issue != ClientRelais::Issue::complete) requete.canal->couperFlux();
    };
}

}  // namespace zelvane
