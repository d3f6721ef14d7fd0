#include "routeur.hpp"

#include <algorithm>
#include <vector>

namespace zelvane {

namespace {

int valeurHexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool caractereSurDansChemin(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view chaineRequete(std::string_view cible) {
    const auto question = cible.find('?');
    return question == std::string_view::npos ? std::string_view() : cible.substr(question + 1);
}

}  // namespace

std::optional<std::string_view> cheminBrut(std::string_view cible) {
    const auto question = cible.find('?');
    std::string_view chemin = cible.substr(0, question);
    if (chemin.starts_with('/')) return chemin;
    for (std::string_view schema : {"http://", "https://"}) {
        if (!chemin.starts_with(schema)) continue;
        const auto barre = chemin.find('/', schema.size());
        return barre == std::string_view::npos ? std::string_view("/") : chemin.substr(barre);
    }
    return std::nullopt;
}

std::string nettoyerChemin(std::string_view chemin) {
    std::vector<std::string_view> segments;
    std::size_t debut = 0;
    while (debut <= chemin.size()) {
        auto fin = chemin.find('/', debut);
        if (fin == std::string_view::npos) fin = chemin.size();
        const std::string_view segment = chemin.substr(debut, fin - debut);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        debut = fin + 1;
    }
    std::string propre;
    for (std::string_view segment : segments) {
        propre.push_back('/');
        propre.append(segment);
    }
    if (propre.empty() || chemin.ends_with('/')) propre.push_back('/');
    return propre;
}

std::optional<std::string> decoderChemin(std::string_view chemin) {
    std::string resultat;
    resultat.reserve(chemin.size());
    for (std::size_t i = 0; i < chemin.size(); ++i) {
        if (chemin[i] != '%') {
            resultat.push_back(chemin[i]);
            continue;
        }
        if (i + 2 >= chemin.size()) return std::nullopt;
        const int fort = valeurHexa(chemin[i + 1]);
        const int faible = valeurHexa(chemin[i + 2]);
        if (fort < 0 || faible < 0) return std::nullopt;
        resultat.push_back(static_cast<char>(fort * 16 + faible));
        i += 2;
    }
    return resultat;
}

std::string encoderOctets(std::string_view texte, bool (*garder)(unsigned char)) {
    static constexpr char chiffres[] = "0123456789ABCDEF";
    std::string resultat;
    for (unsigned char c : texte) {
        if (garder(c)) {
            resultat.push_back(static_cast<char>(c));
        } else {
            resultat.push_back('%');
            resultat.push_back(chiffres[c >> 4]);
            resultat.push_back(chiffres[c & 0xF]);
        }
    }
    return resultat;
}

std::string encoderChemin(std::string_view chemin) {
    return encoderOctets(chemin, caractereSurDansChemin);
}

void Routeur::ajouter(std::string motif, Gestionnaire gestionnaire, std::uint64_t limiteCorps) {
    routes_.push_back({std::move(motif), std::move(gestionnaire), limiteCorps});
}

bool Routeur::sousArbreSansBarre(std::string_view chemin) const {
    return std::ranges::any_of(routes_, [&](const Route& route) {
        return route.motif.ends_with('/') && route.motif.size() == chemin.size() + 1 && route.motif.starts_with(chemin);
    });
}

// The route of a clean path; null when the router redirects or nothing matches.
const Routeur::Route* Routeur::route(std::string_view chemin) const {
    for (const Route& route : routes_)
        if (route.motif == chemin) return &route;
    if (sousArbreSansBarre(chemin)) return nullptr;
    const Route* meilleure = nullptr;
    for (const Route& route : routes_)
        if (route.motif.ends_with('/') && chemin.starts_with(route.motif) &&
            (meilleure == nullptr || route.motif.size() > meilleure->motif.size()))
            meilleure = &route;
    return meilleure;
}

Routeur::Choix Routeur::choisir(std::string_view chemin) const {
    std::string propre = nettoyerChemin(chemin);
    if (propre != chemin) return {nullptr, std::move(propre)};
    if (const Route* trouvee = route(chemin)) return {&trouvee->gestionnaire, {}};
    if (sousArbreSansBarre(chemin)) return {nullptr, std::string(chemin) + "/"};
    return {};
}

std::uint64_t Routeur::limiteCorps(std::string_view cible) const {
    const auto brut = cheminBrut(cible);
    const auto chemin = brut ? decoderChemin(*brut) : std::nullopt;
    if (!chemin || nettoyerChemin(*chemin) != *chemin) return limiteCorpsParDefaut;
    const Route* trouvee = route(*chemin);
    return trouvee != nullptr ? trouvee->limiteCorps : limiteCorpsParDefaut;
}

std::uint64_t Routeur::limiteCorpsMax() const {
    std::uint64_t plus = limiteCorpsParDefaut;
    for (const Route& route : routes_) plus = std::max(plus, route.limiteCorps);
    return plus;
}

void Routeur::traiter(Requete& requete, Reponse& reponse) const {
    const std::string_view cible = requete.message.target();
    const auto brut = cheminBrut(cible);
    std::optional<std::string> chemin;
    if (brut) chemin = decoderChemin(*brut);
    if (!chemin) {
        erreurTexte(reponse, http::status::bad_request, "chemin invalide");
        return;
    }
    requete.chemin = std::move(*chemin);
    requete.requete = std::string(chaineRequete(cible));

    const Choix choix = choisir(requete.chemin);
    if (choix.gestionnaire != nullptr) {
        (*choix.gestionnaire)(requete, reponse);
    } else if (!choix.redirection.empty()) {
        std::string cibleRedirection = encoderChemin(choix.redirection);
        if (!requete.requete.empty()) cibleRedirection += "?" + requete.requete;
        rediriger(requete, reponse, http::status::moved_permanently, cibleRedirection);
    } else {
        erreurTexte(reponse, http::status::not_found, "404 page not found");
    }
}

}  // namespace zelvane
