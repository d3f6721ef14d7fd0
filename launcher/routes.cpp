#include "routes.hpp"

#include "activite.hpp"
#include "don.hpp"
#include "site.hpp"

namespace zelvane {

namespace {

// The relays and the tablet send have their place in the table before their handlers exist.
void routeAVenir(const Requete&, Reponse& reponse) {
    erreurTexte(reponse, http::status::not_found, "404 page not found");
}

}  // namespace

Routeur tableDesRoutes() {
    Routeur routeur;
    routeur.ajouter("/", sansCache(serveurFichiers(fichiersWeb())));
    routeur.ajouter("/arasaac-api/", routeAVenir);
    routeur.ajouter("/arasaac-img/", routeAVenir);
    // A board with its photos; the only route that takes a large body.
    routeur.ajouter("/envoyer-tablette", routeAVenir, 200ull * 1024 * 1024);
    routeur.ajouter("/ouvrir-don", ouvrirDon);
    routeur.ajouter("/ping", battement);
    return routeur;
}

}  // namespace zelvane
