#include "routes.hpp"

#include "activite.hpp"
#include "don.hpp"
#include "relais.hpp"
#include "site.hpp"
#include "tablette.hpp"

namespace zelvane {

Routeur tableDesRoutes(ClientRelais& clientRelais) {
    Routeur routeur;
    routeur.ajouter("/", sansCache(serveurFichiers(fichiersWeb())));
    // Searches answer JSON, pictures are raster images; a scriptable SVG or a page is not taken.
    routeur.ajouter("/arasaac-api/", relais("/arasaac-api", std::string(origineArasaacApi), clientRelais));
    routeur.ajouter("/arasaac-img/", relais("/arasaac-img", std::string(origineArasaacImages), clientRelais));
    // A board with its photos; the only route that takes a large body, written to a file in the
    // send's work folder as it arrives, once the method and the origin are known to be right.
    ajouterEnvoiTablette(routeur);
    routeur.ajouter("/ouvrir-don", ouvrirDon);
    routeur.ajouter("/ping", battement);
    // The window's icon, asked for by every page: served from the site without a journal line.
    routeur.ajouter("/favicon.ico", serveurFichiers(fichiersWeb()));
    return routeur;
}

}  // namespace zelvane
