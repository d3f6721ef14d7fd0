#include "routes.hpp"

#include "activite.hpp"
#include "don.hpp"
#include "relais.hpp"
#include "site.hpp"

namespace zelvane {

namespace {

// The tablet send has its place in the table before its handler exists.
void routeAVenir(const Requete&, Reponse& reponse) {
    erreurTexte(reponse, http::status::not_found, "404 page not found");
}

}  // namespace

Routeur tableDesRoutes(ClientRelais& clientRelais) {
    Routeur routeur;
    routeur.ajouter("/", sansCache(serveurFichiers(fichiersWeb())));
    routeur.ajouter("/arasaac-api/", relais("/arasaac-api", std::string(origineArasaacApi), clientRelais));
    routeur.ajouter("/arasaac-img/", relais("/arasaac-img", std::string(origineArasaacImages), clientRelais));
    // A board with its photos; the only route that takes a large body.
    routeur.ajouter("/envoyer-tablette", routeAVenir, 200ull * 1024 * 1024);
    routeur.ajouter("/ouvrir-don", ouvrirDon);
    routeur.ajouter("/ping", battement);
    return routeur;
}

}  // namespace zelvane
