#include "tablette.hpp"

#include <cerrno>
#include <fstream>
#include <mutex>
#include <system_error>

#include <boost/beast/core/string.hpp>
#include <nlohmann/json.hpp>

#include "acces.hpp"
#include "activite.hpp"
#include "journal.hpp"

namespace zelvane {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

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
    std::ofstream flux(fichier, std::ios::binary | std::ios::trunc);
    for (const std::string_view partie : parties)
        if (flux) flux.write(partie.data(), static_cast<std::streamsize>(partie.size()));
    if (flux) flux.close();
    if (flux) return std::nullopt;
    return echecEcriture(fichier);
}

// Whether a body file holds one JSON value and no more than a board may weigh, read as a stream:
// the board is never held in memory.
bool tableauLisible(const fs::path& fichier) {
    std::error_code erreur;
    const auto taille = fs::file_size(fichier, erreur);
    if (erreur || taille > tailleMaxTableau) return false;
    std::ifstream flux(fichier, std::ios::binary);
    return flux && Json::accept(flux);
}

}  // namespace

std::optional<std::vector<appareil>> lireRapport(std::string_view sortie) {
    constexpr std::string_view blancs = " \t\r\n\v\f";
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

fs::path dossierEnvoi(const OutilsEnvoi& outils) { return outils.dossierTemporaire() / "ZelvaneCAA"; }

void envoyerTablette(const Requete& requete, Reponse& reponse, const OutilsEnvoi& outils) {
    reponse.set(http::field::content_type, "application/json; charset=utf-8");
    // Another site's page must not push a board onto the child's tablet.
    if (!postDuLanceur(requete, reponse)) return;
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
    // The byte-order mark makes Windows PowerShell read the script as UTF-8.
    ecrireFichier(script, {"\xEF\xBB\xBF", scriptEnvoi()});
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

    const std::string erreur = execution.erreur.empty() ? "<nil>" : execution.erreur;
    std::string_view sortie = execution.sortie;
    // The journal ends the line itself.
    if (sortie.ends_with('\n')) sortie.remove_suffix(1);
    journaliser("envoi tablette : " + erreur + " " + std::string(sortie));

    const auto appareils = lireRapport(execution.sortie);
    reponse.body() =
        appareils ? corpsAppareils(*appareils) : corpsErreur("la recherche de tablette a échoué (" + erreur + ")");
}

}  // namespace zelvane
