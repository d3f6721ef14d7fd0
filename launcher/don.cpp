/*
 * Finds the donation address in the embedded editor script and opens it on request. ouvrirDon
 * checks the request, then calls lienDon, which hands the script's text to lienDonDans. An empty
 * string stands for "no address" all along this path and ends in a 404.
 */
#include "don.hpp"

#include <string_view>

#include "acces.hpp"
#include "journal.hpp"
#include "processus.hpp"

namespace zelvane {

std::string lienDonDans(std::string_view texteEditeur) {
    // The first declaration that holds an https address with neither quote nor space in it.
    constexpr std::string_view debut = "const LIEN_DON = '";
    constexpr std::string_view schema = "https://";
    for (auto trouve = texteEditeur.find(debut); trouve != std::string_view::npos;
         trouve = texteEditeur.find(debut, trouve + 1)) {
        const std::string_view suite = texteEditeur.substr(trouve + debut.size());
        const auto fin = suite.find_first_of("' \t\n\v\f\r");
        if (!suite.starts_with(schema) || fin == std::string_view::npos || suite[fin] != '\'' || fin == schema.size())
            continue;
        const std::string_view adresse = suite.substr(0, fin);
        // The marker ends the search with empty text: a later declaration is not tried.
        return adresse.find("A-METTRE-ICI") == std::string_view::npos ? std::string(adresse) : std::string();
    }
    return {};
}

std::string lienDon(const ArbreWeb& arbre) {
    const auto editeur = arbre.fichier("editor/editor.js");
    return editeur ? lienDonDans(*editeur) : std::string();
}

void ouvrirDon(const Requete& requete, Reponse& reponse) {
    if (!postDuLanceur(requete, reponse)) return;
    const std::string adresse = lienDon();
    if (adresse.empty()) {
        erreurTexte(reponse, http::status::not_found, "lien non configuré");
        return;
    }
    journaliser("ouverture page de don " + adresse);
    ouvrirParDefaut(adresse);
    sansContenu(reponse);
}

}  // namespace zelvane
