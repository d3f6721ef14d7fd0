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

// "/ouvrir-don": POST only, from the launcher's own pages, opens the address in the default
// browser and answers 204.
void ouvrirDon(const Requete& requete, Reponse& reponse);

}  // namespace zelvane
