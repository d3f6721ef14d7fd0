#include "routes.hpp"

#include "activite.hpp"
#include "don.hpp"
#include "site.hpp"
#include "tablette.hpp"

namespace zelvane {

namespace {

// The relays have their place in the table before their handlers exist.
void routeAVenir(const Requete&, Reponse& reponse) {
    erreurTexte(reponse, http::status::not_found, "404 page not found");
}

}  // namespace

Routeur tableDesRoutes() {
    Routeur routeur;
    routeur.ajouter("/", sansCache(serveurFichiers(fichiersWeb())));
    routeur.ajouter("/arasaac-api/", routeAVenir);
    routeur.ajouter("/arasaac-img/", routeAVenir);
    routeur.ajouter("/envoyer-tablette", [](const Requete& requete, Reponse& reponse) {
        envoyerTablette(requete, reponse);
    });
    routeur.ajouter("/ouvrir-don", ouvrirDon);
    routeur.ajouter("/ping", battement);
    return routeur;
}

}  // namespace zelvane
