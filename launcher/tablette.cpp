#include "tablette.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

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

// A JSON text as the parser should see it to say whether it is valid, in bounded memory and at
// the pace of a file read. The parser holds each string and number whole, and the text of every
// token since the last string or number it read; so it gets instead:
// - a run of blanks outside strings as one space, and a run of plain bytes inside one (printable
//   ASCII but the quote and the backslash: the bulk of a photo's data URL) as its first byte;
// - a number as "0" once its syntax is checked here: its value has no bearing on validity, and
//   converting a valid one can fail (1e999999);
// - a literal spelled right, or an empty array or object, as "0" too;
// - past `borne` bytes of a string, the rest of its content checked piece by piece, each piece
//   read by the same parser as a string of its own, and left out of the text.
// What is found invalid here ends the text with a control byte, which no JSON holds raw, in a
// string or out. The file is read in blocks; the parser reads the text through `Curseur`.
class TexteBorne {
public:
    TexteBorne(std::FILE* source, std::size_t borne) : source_(source), borne_(borne), bloc_(borne) {}

    // The next character of the text, EOF at its end.
    int suivant() {
        if (lus_ == sortie_.size() && !remplir()) return EOF;
        return static_cast<unsigned char>(sortie_[lus_++]);
    }

private:
    // Where a number stands after the bytes read of it (the JSON grammar).
    enum class Nombre { aucun, moins, zero, entier, point, fraction, exposant, signeExposant, chiffresExposant, faux };

    static Nombre suite(Nombre etat, unsigned char c) {
        const bool chiffre = c >= '0' && c <= '9';
        const bool e = c == 'e' || c == 'E';
        switch (etat) {
            case Nombre::aucun:
                return c == '-' ? Nombre::moins : c == '0' ? Nombre::zero : chiffre ? Nombre::entier : Nombre::faux;
            case Nombre::moins: return c == '0' ? Nombre::zero : chiffre ? Nombre::entier : Nombre::faux;
            case Nombre::zero: return c == '.' ? Nombre::point : e ? Nombre::exposant : Nombre::faux;
            case Nombre::entier:
                return chiffre ? Nombre::entier : c == '.' ? Nombre::point : e ? Nombre::exposant : Nombre::faux;
            case Nombre::point: return chiffre ? Nombre::fraction : Nombre::faux;
            case Nombre::fraction: return chiffre ? Nombre::fraction : e ? Nombre::exposant : Nombre::faux;
            case Nombre::exposant:
                return c == '+' || c == '-' ? Nombre::signeExposant : chiffre ? Nombre::chiffresExposant : Nombre::faux;
            case Nombre::signeExposant:
            case Nombre::chiffresExposant: return chiffre ? Nombre::chiffresExposant : Nombre::faux;
            case Nombre::faux: break;
        }
        return Nombre::faux;
    }

    // Bytes of a string that need no look of their own: no quote, escape, control byte or UTF-8.
    static bool simple(char c) {
        const auto octet = static_cast<unsigned char>(c);
        return octet >= 0x20 && octet < 0x80 && c != '"' && c != '\\';
    }

    bool remplir() {
        sortie_.clear();
        lus_ = 0;
        while (sortie_.size() < borne_ && !fini_) {
            if (position_ == taille_) {
                taille_ = std::fread(bloc_.data(), 1, bloc_.size(), source_);
                position_ = 0;
                if (taille_ == 0) {
                    if (std::ferror(source_)) echouer();
                    terminer();
                    break;
                }
            }
            const auto c = static_cast<unsigned char>(bloc_[position_++]);
            if (!dansChaine_) {
                lireHorsChaine(c);
                continue;
            }
            // A run of plain bytes outside an escape reads as one of them: what makes a string
            // invalid lies in its escapes, its control bytes and its UTF-8, and a plain byte
            // stays where the run was.
            if (simple(static_cast<char>(c)) && !echappe_ && hex_ == 0) {
                const auto fin = bloc_.begin() + static_cast<std::ptrdiff_t>(taille_);
                position_ = static_cast<std::size_t>(
                    std::find_if_not(bloc_.begin() + static_cast<std::ptrdiff_t>(position_), fin, simple) -
                    bloc_.begin());
            }
            lireDansChaine(c);
        }
        return !sortie_.empty();
    }

    void echouer() {
        sortie_.push_back('\x01');
        fini_ = true;
    }

    // The end of the file ends what is under way.
    void terminer() {
        finirJeton();
        if (ouvrant_ != 0 && !fini_) sortie_.push_back(ouvrant_);
        fini_ = true;
    }

    // A number or a literal ends before any byte that cannot continue it.
    void finirJeton() {
        if (nombre_ != Nombre::aucun) {
            const bool complet = nombre_ == Nombre::zero || nombre_ == Nombre::entier || nombre_ == Nombre::fraction ||
                                 nombre_ == Nombre::chiffresExposant;
            nombre_ = Nombre::aucun;
            if (!complet) return echouer();
            sortie_.push_back('0');
        }
        if (!litteral_.empty()) {
            const bool connu = litteral_ == "true" || litteral_ == "false" || litteral_ == "null";
            litteral_.clear();
            if (!connu) return echouer();
            sortie_.push_back('0');
        }
    }

    void lireHorsChaine(unsigned char c) {
        if (nombre_ != Nombre::aucun &&
            std::string_view("0123456789+-.eE").find(static_cast<char>(c)) != std::string_view::npos) {
            nombre_ = suite(nombre_, c);
            if (nombre_ == Nombre::faux) echouer();
            return;
        }
        if (!litteral_.empty() && c >= 'a' && c <= 'z') {
            litteral_.push_back(static_cast<char>(c));
            if (litteral_.size() > 5) echouer();
            return;
        }
        finirJeton();
        if (fini_) return;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            blanc_ = true;
            return;
        }
        if (ouvrant_ != 0) {
            const bool vide = (ouvrant_ == '[' && c == ']') || (ouvrant_ == '{' && c == '}');
            const char ouvrant = std::exchange(ouvrant_, '\0');
            if (vide) {
                blanc_ = false;
                sortie_.push_back('0');
                return;
            }
            sortie_.push_back(ouvrant);
        }
        if (std::exchange(blanc_, false)) sortie_.push_back(' ');
        if (c == '[' || c == '{')
            ouvrant_ = static_cast<char>(c);
        else if (c == '-' || (c >= '0' && c <= '9'))
            nombre_ = suite(Nombre::aucun, c);
        else if (c >= 'a' && c <= 'z')
            litteral_.push_back(static_cast<char>(c));
        else
            sortie_.push_back(static_cast<char>(c));
        if (c == '"') dansChaine_ = true, longueur_ = 0, avale_ = false;
    }

    void lireDansChaine(unsigned char c) {
        if (!echappe_ && hex_ == 0 && c == '"') {
            if (avale_) verifierPiece();
            if (fini_) return;
            dansChaine_ = false;
            sortie_.push_back('"');
            return;
        }
        // A piece may end only where nothing is cut in two: not inside an escape, not between the
        // two escapes of a surrogate pair, not before a UTF-8 continuation byte.
        const bool continuation = c >= 0x80 && c < 0xC0;
        const bool coupure = !echappe_ && hex_ == 0 && !continuation && !(c == '\\' && apresHaut_);
        if (avale_ && coupure && piece_.size() >= borne_) verifierPiece();
        if (fini_) return;
        if (!avale_ && coupure && longueur_ >= borne_) avale_ = true;
        // A valid string can be cut every dozen bytes at most; a run that cannot is invalid.
        if ((avale_ ? piece_.size() : longueur_) > 2 * borne_) return echouer();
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
        const bool valide = Json::accept("\"" + piece_ + "\"");
        piece_.clear();
        if (!valide) echouer();
    }

    std::FILE* source_;
    const std::size_t borne_;
    std::vector<char> bloc_;  // the last block read from the file
    std::size_t taille_ = 0;
    std::size_t position_ = 0;
    std::string sortie_;
    std::size_t lus_ = 0;
    bool fini_ = false;
    // Outside strings.
    bool blanc_ = false;  // blanks since the last token
    char ouvrant_ = 0;    // "[" or "{" not followed by anything but blanks yet
    Nombre nombre_ = Nombre::aucun;
    std::string litteral_;
    // In a string.
    std::string piece_;
    bool dansChaine_ = false;
    bool avale_ = false;
    bool echappe_ = false;
    bool haut_ = false;
    bool apresHaut_ = false;
    int hex_ = 0;
    std::size_t longueur_ = 0;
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
