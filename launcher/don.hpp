#pragma once
// The donation link: its address is read from the embedded editor script, where the page
// reads it too, so that one setting serves both.
#include <string>
#include <string_view>

#include "arbre_web.hpp"
#include "http.hpp"

namespace zelvane {

// The address declared in an editor script, or empty text when there is none or when it still
// holds the "not configured" marker.
std::string lienDonDans(std::string_view texteEditeur);

// The donation address of the embedded editor script, read anew at each call.
std::string lienDon(const ArbreWeb& arbre = fichiersWeb());

// The origins whose pages may ask the launcher to act (open the donation page, send a board).
bool origineAcceptee(std::string_view origine);

// The gate of an action route: POST only, and, since any web site open in the browser can POST
// to the launcher, from its own pages only (a request without Origin comes from no page).
// Otherwise answers 405 "POST attendu" or 403 "origine refusée" and returns false.
bool postDuLanceur(const Requete& requete, Reponse& reponse);

// "/ouvrir-don": POST only, from the launcher's own pages, opens the address in the default
// browser and answers 204.
void ouvrirDon(const Requete& requete, Reponse& reponse);

}  // namespace zelvane
