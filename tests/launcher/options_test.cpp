// The command line: the forms of a flag, and the usage text naming the option given.
#include <gtest/gtest.h>

#include "options.hpp"

namespace zelvane {
namespace {

using Issue = AnalyseOptions::Issue;

TEST(AnalyserOptions, FormesDUnDrapeau) {
    struct Cas {
        std::vector<std::string> arguments;
        Issue issue;
        // Compared for Issue::continuer alone; in the help and error rows the false is just a
        // filler.
        bool sansNavigateur;
    };
    // When the flag is repeated the last one wins, so "-sans-navigateur" followed by "=F" ends up
    // false. One or two dashes are equivalent, three are an error, names are case-sensitive, and
    // an empty value after "=" is refused rather than read as true. Unknown options after the
    // stopping point go unnoticed, hence "fichier.caa -inconnue" continues.
    const Cas cas[] = {
        {{}, Issue::continuer, false},
        {{"-sans-navigateur"}, Issue::continuer, true},
        {{"--sans-navigateur"}, Issue::continuer, true},
        {{"-sans-navigateur=true"}, Issue::continuer, true},
        {{"--sans-navigateur=1"}, Issue::continuer, true},
        {{"-sans-navigateur=false"}, Issue::continuer, false},
        {{"-sans-navigateur", "-sans-navigateur=F"}, Issue::continuer, false},
        // Parsing stops at the first argument that is not an option, or after "--".
        {{"fichier.caa", "-inconnue"}, Issue::continuer, false},
        {{"-", "-sans-navigateur"}, Issue::continuer, false},
        {{"--", "-sans-navigateur"}, Issue::continuer, false},
        {{"-sans-navigateur", "--", "-inconnue"}, Issue::continuer, true},
        {{"-h"}, Issue::aide, false},
        {{"-help"}, Issue::aide, false},
        {{"--help"}, Issue::aide, false},
        {{"-inconnue"}, Issue::erreur, false},
        {{"-sans-navigateur", "-x"}, Issue::erreur, false},
        {{"-sans-navigateur=oui"}, Issue::erreur, false},
        {{"-sans-navigateur="}, Issue::erreur, false},
        {{"---sans-navigateur"}, Issue::erreur, false},
        {{"-=true"}, Issue::erreur, false},
        {{"-Sans-Navigateur"}, Issue::erreur, false},
    };
    for (const Cas& c : cas) {
        std::string texte;
        // Joins the arguments so that a failure names the row it came from.
        for (const auto& a : c.arguments) texte += a + " ";
        const AnalyseOptions analyse = analyserOptions(c.arguments);
        EXPECT_EQ(analyse.issue, c.issue) << texte;
        if (c.issue == Issue::continuer) {
            EXPECT_EQ(analyse.options.sansNavigateur, c.sansNavigateur) << texte;
        }
        if (c.issue == Issue::erreur) {
            // The wording of the message is left free; it just has to exist.
            EXPECT_FALSE(analyse.erreur.empty()) << texte;
        }
    }
}

TEST(AnalyserOptions, UsageNommeLOption) {
    // The program name comes from the caller, and the description sits on its own line after four
    // spaces and a tab, so any change of spacing fails here.
    EXPECT_EQ(texteUsage("ZelvaneCAA.exe"),
              "Utilisation de ZelvaneCAA.exe :\n  -sans-navigateur\n    \tne pas ouvrir de fenêtre (tests)\n");
}

}  // namespace
}  // namespace zelvane
