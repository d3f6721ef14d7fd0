/*
 * Walks the arguments left to right and folds them into one AnalyseOptions. A help request or an
 * error returns at once, so whatever follows it goes unchecked. When the option is repeated, the
 * last value wins.
 */
#include "options.hpp"

#include <array>
#include <optional>

namespace zelvane {

namespace {

std::optional<bool> lireBooleen(std::string_view texte) {
    static constexpr std::array<std::string_view, 6> vrais = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::array<std::string_view, 6> faux = {"0", "f", "F", "FALSE", "false", "False"};
    for (std::string_view v : vrais)
        if (texte == v) return true;
    for (std::string_view f : faux)
        if (texte == f) return false;
    return std::nullopt;
}

AnalyseOptions erreur(std::string message) {
    AnalyseOptions analyse;
    analyse.issue = AnalyseOptions::Issue::erreur;
    analyse.erreur = std::move(message);
    return analyse;
}

}  // namespace

AnalyseOptions analyserOptions(const std::vector<std::string>& arguments) {
    AnalyseOptions analyse;
    for (const std::string& argument : arguments) {
        // A lone "-" or an empty argument ends parsing like a plain word; the size test also keeps
        // argument[1] in range below.
        if (argument.size() < 2 || argument[0] != '-') break;
        if (argument == "--") break;
        const std::size_t tirets = argument[1] == '-' ? 2 : 1;
        const std::string_view reste = std::string_view(argument).substr(tirets);
        if (reste.empty() || reste[0] == '-' || reste[0] == '=')
            return erreur("syntaxe d'option invalide : " + argument);

        const auto egal = reste.find('=');
        // "--sans-navigateur=false" gives the name "sans-navigateur"; without '=', egal is npos
        // and the name is the whole rest.
        const std::string_view nom = reste.substr(0, egal);
        if (nom == "h" || nom == "help") {
            analyse.issue = AnalyseOptions::Issue::aide;
            return analyse;
        }
        if (nom != "sans-navigateur") return erreur("option inconnue : -" + std::string(nom));
        // Must come before the value is cut out: npos + 1 wraps to 0, and the name itself would be
        // read as the value.
        if (egal == std::string_view::npos) {
            analyse.options.sansNavigateur = true;
            continue;
        }
        // "-sans-navigateur=" yields an empty value, which matches neither list and is refused.
        const auto valeur = lireBooleen(reste.substr(egal + 1));
        if (!valeur)
            return erreur("valeur invalide « " + std::string(reste.substr(egal + 1)) + " » pour -sans-navigateur");
        analyse.options.sansNavigateur = *valeur;
    }
    return analyse;
}

std::string texteUsage(std::string_view programme) {
    return "Utilisation de " + std::string(programme) +
           " :\n"
           "  -sans-navigateur\n"
           "    \tne pas ouvrir de fenêtre (tests)\n";
}

}  // namespace zelvane
