#include "don.hpp"

#include <regex>

#include "acces.hpp"
#include "journal.hpp"
#include "processus.hpp"

namespace zelvane {

std::string lienDonDans(std::string_view texteEditeur) {
    static const std::regex declaration(R"(const LIEN_DON = '(https://[^'\s]+)')");
    std::match_results<std::string_view::const_iterator> trouve;
    if (!std::regex_search(texteEditeur.begin(), texteEditeur.end(), trouve, declaration)) return {};
    std::string adresse = trouve[1].str();
    if (adresse.find("A-METTRE-ICI") != std::string::npos) return {};
    return adresse;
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
