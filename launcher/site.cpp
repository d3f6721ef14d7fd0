/*
 * Answers the site's requests from the web tree held in memory. The wrapper from sansCache runs
 * first: it records and logs the request, sets the cache header and either redirects "/" or passes
 * the request on. The file server then turns the path into a redirect, a file, a folder's index
 * page, a list of its entries or a not-found page. A file goes out whole or as one byte range,
 * with its content type and, for HTML, the policy read from the page itself. The tree is held by
 * reference and must outlive the handler.
 */
#include "site.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "activite.hpp"
#include "journal.hpp"

namespace zelvane {

namespace {

// Offsets count from zero. It is filled only when lirePlage returns partielle, and then longueur
// is at least 1 and the range lies inside the file.
struct Plage {
    std::size_t debut;
    std::size_t longueur;
};

// Leads in envoyerFichier to the whole file (200), one slice of it (206) or a refusal (416).
enum class Demande { complete, partielle, insatisfaisable };

// Accepts digits only, over the whole text: "12x", "+5", " 5", an empty text and a value too large
// for size_t all give nullopt, which lirePlage treats as a malformed header.
std::optional<std::size_t> lireNombre(std::string_view texte) {
    std::size_t valeur = 0;
    const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
    if (texte.empty() || erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
    return valeur;
}

// One byte range ("bytes=a-b", "bytes=a-", "bytes=-n"). Other units, several ranges and
// malformed headers are ignored: the whole file is sent, which every client accepts.
Demande lirePlage(std::string_view entete, std::size_t taille, Plage& plage) {
    constexpr std::string_view unite = "bytes=";
    if (!entete.starts_with(unite)) return Demande::complete;
    const std::string_view intervalle = entete.substr(unite.size());
    const auto tiret = intervalle.find('-');
    if (tiret == std::string_view::npos || intervalle.find(',') != std::string_view::npos) return Demande::complete;
    const std::string_view avant = intervalle.substr(0, tiret);
    const std::string_view apres = intervalle.substr(tiret + 1);
    // The suffix form asks for the last n bytes: "bytes=-500" on 1200 bytes gives {700, 500}. On
    // 300 bytes n is cut to 300 and the range is the whole file, still answered as partial.
    if (avant.empty()) {
        const auto suffixe = lireNombre(apres);
        if (!suffixe) return Demande::complete;
        if (*suffixe == 0 || taille == 0) return Demande::insatisfaisable;
        const std::size_t longueur = std::min(*suffixe, taille);
        plage = {taille - longueur, longueur};
        return Demande::partielle;
    }
    const auto debut = lireNombre(avant);
    if (!debut) return Demande::complete;
    // Last valid offset, used as it stands for "bytes=a-". The test for zero keeps taille - 1 from
    // wrapping round; an empty file is then refused below, whatever the start.
    std::size_t fin = taille == 0 ? 0 : taille - 1;
    if (!apres.empty()) {
        const auto dernier = lireNombre(apres);
        // A reversed range such as "bytes=5-2" is malformed, not out of bounds, so it gets the
        // whole file.
        if (!dernier || *dernier < *debut) return Demande::complete;
        fin = std::min(*dernier, fin);
    }
    // Must come before the subtraction: with 100 bytes, "bytes=150-200" has fin cut to 99, and 99
    // - 150 would wrap to a huge length.
    if (*debut >= taille) return Demande::insatisfaisable;
    // Both ends are inclusive, hence the + 1: "bytes=90-500" on 100 bytes gives fin = 99 and {90,
    // 10}.
    plage = {*debut, fin - *debut + 1};
    return Demande::partielle;
}

// An HTML page declares its own policy in a meta element, so that it holds also when the page is opened
// from disk or inside the tablet app; served as a header too, it holds from the first byte. A page
// without one may load nothing.
std::string_view politiqueContenu(std::string_view page) {
    // Matched byte for byte: a page that writes the element with other spacing, case or attribute
    // order counts as having no policy and gets 'none'. The value runs to the next double quote,
    // so it may contain single quotes.
    constexpr std::string_view meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    const auto debut = page.find(meta);
    const auto valeur = debut + meta.size();
    const auto fin = debut == std::string_view::npos ? debut : page.find('"', valeur);
    return fin == std::string_view::npos ? "default-src 'none'" : page.substr(valeur, fin - valeur);
}

// `contenu` is the whole file; `nom` serves only to choose the content type, and may be a path.
void envoyerFichier(const Requete& requete, Reponse& reponse, std::string_view contenu, std::string_view nom) {
    reponse.set(http::field::content_type, typeMime(nom));
    if (typeMime(nom).starts_with("text/html")) reponse.set("Content-Security-Policy", politiqueContenu(contenu));
    reponse.set(http::field::accept_ranges, "bytes");
    Plage plage{};
    const auto entete = requete.message.find(http::field::range);
    // Without validators an If-Range can never be confirmed: send the whole file.
    const bool plageVerifiable = requete.message.find(http::field::if_range) == requete.message.end();
    const Demande demande = entete != requete.message.end() && plageVerifiable
                                ? lirePlage(entete->value(), contenu.size(), plage)
                                : Demande::complete;
    const std::string taille = std::to_string(contenu.size());
    switch (demande) {
        case Demande::complete:
            reponse.result(http::status::ok);
            reponse.body().assign(contenu);
            break;
        case Demande::partielle:
            reponse.result(http::status::partial_content);
            // The header gives the last byte's offset, not a length: {90, 10} of 100 bytes is
            // written "bytes 90-99/100".
            reponse.set(http::field::content_range, "bytes " + std::to_string(plage.debut) + "-" +
                                                        std::to_string(plage.debut + plage.longueur - 1) + "/" +
                                                        taille);
            reponse.body().assign(contenu.substr(plage.debut, plage.longueur));
            break;
        case Demande::insatisfaisable:
            reponse.set(http::field::content_range, "bytes */" + taille);
            erreurTexte(reponse, http::status::range_not_satisfiable, "plage demandée hors du fichier");
            break;
    }
}

void envoyerListe(Reponse& reponse, const std::vector<std::string>& noms) {
    reponse.set(http::field::content_type, "text/html; charset=utf-8");
    // An empty page declares no policy, so the list gets "default-src 'none'".
    reponse.set("Content-Security-Policy", politiqueContenu(""));
    reponse.result(http::status::ok);
    std::string& corps = reponse.body();
    corps = "<pre>\n";
    // The links are relative to the folder, which works because a list is sent only for a path
    // ending in "/". Each name is encoded as a path, then escaped for the attribute; the visible
    // text is only escaped.
    for (const std::string& nom : noms)
        corps += "<a href=\"" + echapperHtml(encoderChemin(nom)) + "\">" + echapperHtml(nom) + "</a>\n";
    corps += "</pre>\n";
}

std::string_view dernierNom(std::string_view chemin) {
    const auto barre = chemin.rfind('/');
    return barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
}

// The path must start with "/": the first character is dropped without a look, and an empty path
// would make substr throw.
void repondreDepuisArbre(const ArbreWeb& arbre, const Requete& requete, Reponse& reponse) {
    const std::string& chemin = requete.chemin;
    const std::string suiteRequete = requete.chaineRequete.empty() ? "" : "?" + requete.chaineRequete;
    // Targets are relative, so the browser resolves them against the address it asked for. The
    // query string is kept: "/editor/index.html?a=1" leads to "./?a=1", that is "/editor/?a=1".
    const auto redirigerLocalement = [&](const std::string& cible) {
        reponse.result(http::status::moved_permanently);
        reponse.set(http::field::location, cible + suiteRequete);
    };

    // Tested before the tree is searched, so an index page has one address, its folder's, and the
    // redirect is sent even if no such file exists.
    if (chemin.ends_with("/index.html")) {
        redirigerLocalement("./");
        return;
    }
    const bool barreFinale = chemin.ends_with('/');
    std::string_view relatif = std::string_view(chemin).substr(1);
    if (barreFinale && !relatif.empty()) relatif.remove_suffix(1);

    // Files are tried before folders. A file asked for with a final slash, "/a/b.js/", is sent to
    // "../b.js", which resolves to "/a/b.js".
    if (const auto contenu = arbre.fichier(relatif)) {
        if (barreFinale)
            redirigerLocalement("../" + encoderChemin(dernierNom(relatif)));
        else
            envoyerFichier(requete, reponse, *contenu, relatif);
        return;
    }
    if (!arbre.dossier(relatif)) {
        pageIntrouvable(requete, reponse);
        return;
    }
    // Without the final slash, relative links in the index or the list would resolve one level too
    // high: "/editor" goes to "editor/" first.
    if (!barreFinale) {
        redirigerLocalement(encoderChemin(dernierNom(relatif)) + "/");
        return;
    }
    const std::string index = relatif.empty() ? "index.html" : std::string(relatif) + "/index.html";
    if (const auto contenu = arbre.fichier(index))
        envoyerFichier(requete, reponse, *contenu, index);
    else
        envoyerListe(reponse, arbre.entrees(relatif));
}

}  // namespace

std::string_view typeMime(std::string_view nomFichier) {
    const auto point = nomFichier.rfind('.');
    const auto barre = nomFichier.rfind('/');
    // The dot must follow the last slash, so that in "v1.2/notice" the folder's dot is not taken
    // for an extension.
    if (point != std::string_view::npos && (barre == std::string_view::npos || point > barre)) {
        const std::string_view extension = nomFichier.substr(point);
        // Only the file name's letters are lowered (".PNG" matches ".png"), so the extensions in
        // typesMime must be written in lower case.
        for (const TypeMime& entree : typesMime)
            if (std::ranges::equal(entree.extension, extension,
                                   [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); }))
                return entree.type;
    }
    return "application/octet-stream";
}

Gestionnaire serveurFichiers(const ArbreWeb& arbre) {
    return [&arbre](const Requete& requete, Reponse& reponse) { repondreDepuisArbre(arbre, requete, reponse); };
}

Gestionnaire sansCache(Gestionnaire suivant) {
    return [suivant = std::move(suivant)](const Requete& requete, Reponse& reponse) {
        noterActivite();
        journaliser("page " + texteJournal(requete.chemin));
        // Set before the path is looked at, so that it also covers the redirect of "/".
        reponse.set(http::field::cache_control, "no-cache");
        if (requete.chemin == "/") {
            // A temporary redirect, unlike the permanent ones of the file server, which then
            // shortens this target to "/editor/".
            rediriger(requete, reponse, http::status::found, "/editor/index.html");
            return;
        }
        suivant(requete, reponse);
    };
}

}  // namespace zelvane
