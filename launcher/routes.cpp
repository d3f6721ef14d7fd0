#include "routes.hpp"

#include "activite.hpp"
#include "don.hpp"
#include "site.hpp"

namespace zelvane {

Routeur tableDesRoutes() {
    Routeur routeur;
    routeur.ajouter("/", sansCache(serveurFichiers(fichiersWeb())));
    // The relays and the tablet send have their place in the table before their handlers exist.
    routeur.ajouter("/arasaac-api/", pageIntrouvable);
    routeur.ajouter("/arasaac-img/", pageIntrouvable);
    routeur.ajouter("/envoyer-tablette", pageIntrouvable);
    routeur.ajouter("/ouvrir-don", ouvrirDon);
    routeur.ajouter("/ping", battement);
    // The window's icon, asked for by every page: served from the site without a journal line.
    routeur.ajouter("/favicon.ico", serveurFichiers(fichiersWeb()));
    return routeur;
}

}  // namespace zelvane
