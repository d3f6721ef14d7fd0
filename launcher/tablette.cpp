#include "tablette.hpp"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>

#include <boost/beast/core/string.hpp>
#include <nlohmann/json.hpp>

#include "acces.hpp"
#include "activite.hpp"
#include "fichiers.hpp"
#include "journal.hpp"
#include "processus.hpp"

namespace zelvane {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view blancs = " \t\r\n\v\f";

// One send at a time: two would share the work folder and copy onto the same tablets at once.
std::mutex verrouEnvoi;

appareil lireAppareil(const Json& objet) {
    appareil lu;
    if (!objet.is_object()) return lu;
    const auto texte = [](const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
    const auto booleen = [](const Json& v) { return v.is_boolean() && v.get<bool>(); };
    // Members are looked up by name in any letter case; when several match, the last one counts.
    for (const auto& [cle, valeur] : objet.items()) {
        if (boost::beast::iequals(cle, "nom"))
            lu.nom = texte(valeur);
        else if (boost::beast::iequals(cle, "stockage"))
            lu.stockage = booleen(valeur);
        else if (boost::beast::iequals(cle, "appli"))
            lu.appli = booleen(valeur);
        else if (boost::beast::iequals(cle, "envoye"))
            lu.envoye = texte(valeur);
        else if (boost::beast::iequals(cle, "autorisee"))
            lu.autorisee = booleen(valeur);
    }
    return lu;
}

// The JSON text safe to embed anywhere in a page: these only ever occur inside strings.
std::string echapperPourPage(std::string_view json) {
    std::string resultat;
    resultat.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<')
            resultat += "\\u003c";
        else if (c == '>')
            resultat += "\\u003e";
        else if (c == '&')
            resultat += "\\u0026";
        else if (json.substr(i, 3) == "\u2028")
            resultat += "\\u2028", i += 2;
        else if (json.substr(i, 3) == "\u2029")
            resultat += "\\u2029", i += 2;
        else
            resultat.push_back(c);
    }
    return resultat;
}

std::string corps(const Json& objet) {
    return echapperPourPage(objet.dump(-1, ' ', false, Json::error_handler_t::replace)) + "\n";
}

// Writes the parts one after the other; the system's description of the failure, if any.
std::optional<std::string> ecrireFichier(const fs::path& fichier, std::initializer_list<std::string_view> parties) {
    errno = 0;
    Fichier flux = ouvrirFichier(fichier, "wb");
    bool ecrit = flux != nullptr;
    for (const std::string_view partie : parties)
        ecrit = ecrit && std::fwrite(partie.data(), 1, partie.size(), flux.get()) == partie.size();
    if (ecrit && std::fclose(flux.release()) == 0) return std::nullopt;
    return echecEcriture(fichier);
}

// A JSON text as the parser should see it to say whether it is valid, in bounded memory: the
// parser holds each string or number whole (a board may be one 200 MiB string). Past `borne`
// bytes, the rest of a string's content is checked piece by piece, each piece read by the same
// parser as a string of its own, and left out of the text; digits past `borne` in a run are
// left out (a number stays valid or invalid without them). A piece found invalid ends the text
// inside its string, so the whole reads as invalid. The parser reads it through `Curseur`.
class TexteBorne {
public:
    TexteBorne(std::FILE* source, std::size_t borne) : source_(source), borne_(borne) {}

    // The next character of the text, EOF at its end.
    int suivant() {
        if (lus_ == sortie_.size() && !remplir()) return EOF;
        return static_cast<unsigned char>(sortie_[lus_++]);
    }

private:
    bool remplir() {
        sortie_.clear();
        lus_ = 0;
        while (sortie_.size() < borne_ && !echec_) {
            const int lu = std::fgetc(source_);
            if (lu == EOF) break;
            lire(static_cast<unsigned char>(lu));
        }
        return !sortie_.empty();
    }

    void lire(unsigned char c) {
        if (!dansChaine_) {
            chiffres_ = c >= '0' && c <= '9' ? chiffres_ + 1 : 0;
            if (chiffres_ <= borne_) sortie_.push_back(static_cast<char>(c));
            if (c == '"') dansChaine_ = true, longueur_ = 0, avale_ = false;
            return;
        }
        if (!echappe_ && hex_ == 0 && c == '"') {
            if (avale_) verifierPiece();
            if (echec_) return;
            dansChaine_ = false;
            sortie_.push_back('"');
            return;
        }
        // A piece may end only where nothing is cut in two: not inside an escape, not between the
        // two escapes of a surrogate pair, not before a UTF-8 continuation byte.
        const bool continuation = c >= 0x80 && c < 0xC0;
        const bool coupure = !echappe_ && hex_ == 0 && !continuation && !(c == '\\' && apresHaut_);
        if (avale_ && coupure && piece_.size() >= borne_) verifierPiece();
        if (!avale_ && coupure && longueur_ >= borne_) avale_ = true;
        // A valid string can be cut every dozen bytes at most; a run that cannot is invalid.
        if ((avale_ ? piece_.size() : longueur_) > 2 * borne_) {
            echec_ = true;
            return;
        }
        (avale_ ? piece_ : sortie_).push_back(static_cast<char>(c));
        ++longueur_;
        if (echappe_) {
            echappe_ = false;
            hex_ = c == 'u' ? 4 : 0;
        } else if (hex_ > 0) {
            // \uD800 to \uDBFF: a high surrogate, which the next escape completes.
            if (hex_ == 4) haut_ = c == 'd' || c == 'D';
            if (hex_ == 3)
                haut_ = haut_ && std::string_view("89abAB").find(static_cast<char>(c)) != std::string_view::npos;
            apresHaut_ = --hex_ == 0 && haut_;
            return;
        } else {
            echappe_ = c == '\\';
        }
        apresHaut_ = false;
    }

    void verifierPiece() {
        echec_ = echec_ || !Json::accept("\"" + piece_ + "\"");
        piece_.clear();
    }

    std::FILE* source_;
    const std::size_t borne_;
    std::string sortie_;
    std::size_t lus_ = 0;
    std::string piece_;
    bool dansChaine_ = false;
    bool avale_ = false;
    bool echappe_ = false;
    bool haut_ = false;
    bool apresHaut_ = false;
    bool echec_ = false;
    int hex_ = 0;
    std::size_t longueur_ = 0;
    std::size_t chiffres_ = 0;
};

// A single-pass iterator over a TexteBorne, the form the parser reads besides streams; the
// default one is the end.
class Curseur {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Curseur() = default;
    explicit Curseur(TexteBorne& texte) : texte_(&texte) { ++*this; }

    const char& operator*() const { return courant_; }
    Curseur& operator++() {
        const int lu = texte_->suivant();
        if (lu == EOF) texte_ = nullptr;
        courant_ = static_cast<char>(lu);
        return *this;
    }
    bool operator==(const Curseur& autre) const { return texte_ == autre.texte_; }

private:
    TexteBorne* texte_ = nullptr;
    char courant_ = 0;
};

// Whether a body file holds one JSON value and no more than a board may weigh, read as a stream:
// neither the board nor any one of its strings is held in memory.
bool tableauLisible(const fs::path& fichier) {
    std::error_code erreur;
    const auto taille = fs::file_size(fichier, erreur);
    if (erreur || taille > tailleMaxTableau) return false;
    const Fichier flux = ouvrirFichier(fichier, "rb");
    if (!flux) return false;
    TexteBorne texte(flux.get(), 64 * 1024);
    return Json::accept(Curseur(texte), Curseur());
}

// Why a run gave no report. A PowerShell that did not start, or ended well without writing a
// word (the script always reports, even when no tablet is plugged in), failed on the computer's
// side: no cable or tablet step can help.
struct Echec {
    std::string texte;
    bool powershell = false;
};

Echec causeEchec(const Execution& execution) {
    if (!execution.lance) return {"Windows PowerShell n'a pas pu être lancé (" + execution.erreur + ")", true};
    if (!execution.erreur.empty()) return {execution.erreur, false};
    if (execution.sortie.find_first_not_of(blancs) == std::string::npos)
        return {"Windows PowerShell n'a pas exécuté le script d'envoi (aucune sortie)", true};
    return {"rapport illisible", false};
}

// The work folder of the sends.
fs::path dossierEnvoi(const OutilsEnvoi& outils) { return outils.dossierTemporaire() / "ZelvaneCAA"; }

}  // namespace

std::optional<std::vector<appareil>> lireRapport(std::string_view sortie) {
    const std::size_t debut = sortie.find_first_not_of(blancs);
    if (debut == std::string_view::npos) return std::nullopt;
    std::string_view texte = sortie.substr(debut, sortie.find_last_not_of(blancs) + 1 - debut);
    if (const std::size_t rapport = texte.rfind(R"({"appareils")"); rapport != std::string_view::npos)
        texte.remove_prefix(rapport);

    const Json document = Json::parse(texte, nullptr, false);
    if (document.is_discarded() || !(document.is_object() || document.is_null())) return std::nullopt;
    const Json* liste = nullptr;
    if (document.is_object())
        for (const auto& [cle, valeur] : document.items())
            if (boost::beast::iequals(cle, "appareils")) liste = &valeur;

    std::vector<appareil> appareils;
    if (liste != nullptr && liste->is_array()) {
        for (const Json& element : *liste) appareils.push_back(lireAppareil(element));
    } else if (liste != nullptr) {
        // Windows PowerShell unrolls a one-element list into the element itself.
        appareil seul = lireAppareil(*liste);
        if (!seul.nom.empty()) appareils.push_back(std::move(seul));
    }
    return appareils;
}

std::string corpsAppareils(const std::vector<appareil>& appareils) {
    Json liste = Json::array();
    for (const appareil& a : appareils)
        liste.push_back({{"nom", a.nom},
                         {"stockage", a.stockage},
                         {"appli", a.appli},
                         {"envoye", a.envoye},
                         {"autorisee", a.autorisee}});
    return corps(Json{{"appareils", std::move(liste)}});
}

std::string corpsErreur(std::string_view message) { return corps(Json{{"erreur", message}}); }

void ajouterEnvoiTablette(Routeur& routeur, OutilsEnvoi outils) {
    const auto partages = std::make_shared<const OutilsEnvoi>(std::move(outils));
    // Another site's page must not push a board onto the child's tablet, nor fill the disk with one.
    routeur.ajouter(
        "/envoyer-tablette",
        [partages](const Requete& requete, Reponse& reponse) { envoyerTablette(requete, reponse, *partages); },
        tailleMaxTableau, CorpsEnFichier{[partages] { return dossierEnvoi(*partages); }, postDuLanceur});
}

void envoyerTablette(const Requete& requete, Reponse& reponse, const OutilsEnvoi& outils) {
    reponse.set(http::field::content_type, "application/json; charset=utf-8");
    if (!requete.erreurCorps.empty()) {
        reponse.body() = corpsErreur("écriture impossible : " + requete.erreurCorps);
        return;
    }
    if (requete.fichierCorps.empty() || !tableauLisible(requete.fichierCorps)) {
        reponse.body() = corpsErreur("tableau invalide");
        return;
    }

    const std::lock_guard verrou(verrouEnvoi);
    const fs::path dossier = dossierEnvoi(outils);
    std::error_code ignoree;
    fs::create_directories(dossier, ignoree);
    const fs::path script = dossier / "envoi-tablette.ps1";
    // The byte-order mark makes Windows PowerShell read the script as UTF-8. A script cut short
    // (a full disk) would still run, and do half of what it should: nothing runs then.
    if (const auto echec = ecrireFichier(script, {"\xEF\xBB\xBF", scriptEnvoi()})) {
        fs::remove(script, ignoree);
        reponse.body() = corpsErreur("écriture impossible : " + *echec);
        return;
    }
    const fs::path fichier = dossier / ("tableau-" + std::to_string(secondesUnix()) + ".caa");
    // The body becomes the board file as it is, byte for byte, without being copied.
    std::error_code deplacement;
    fs::rename(requete.fichierCorps, fichier, deplacement);
    const FichierProvisoire suppression(fichier);
    if (deplacement) {
        reponse.body() = corpsErreur("écriture impossible : " + echecEcriture(fichier, deplacement));
        return;
    }

    const auto limite = std::chrono::steady_clock::now() + outils.delai;
    const auto arreter = [&] {
        return std::chrono::steady_clock::now() >= limite || (requete.canal != nullptr && requete.canal->clientParti());
    };
    Execution execution;
    if (const auto powershell = chercherDansPath("powershell.exe", outils.path()))
        execution = executerSansFenetre(
            *powershell,
            {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-STA", "-File",
             texteUtf8(fs::absolute(script, ignoree)), "-Source", texteUtf8(fs::absolute(fichier, ignoree))},
            arreter);
    else
        execution.erreur = "powershell.exe introuvable";

    const auto appareils = lireRapport(execution.sortie);
    const Echec echec = causeEchec(execution);
    std::string_view sortie = execution.sortie;
    // The journal ends the line itself.
    if (sortie.ends_with('\n')) sortie.remove_suffix(1);
    journaliser("envoi tablette : " + (appareils && execution.erreur.empty() ? "<nil>" : echec.texte) + " " +
                std::string(sortie));

    if (appareils)
        reponse.body() = corpsAppareils(*appareils);
    else if (echec.powershell)
        reponse.body() = corps(Json{{"erreur", echec.texte}, {"cause", "powershell"}});
    else
        reponse.body() = corpsErreur("la recherche de tablette a échoué (" + echec.texte + ")");
}

}  // namespace zelvane
