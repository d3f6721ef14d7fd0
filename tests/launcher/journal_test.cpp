#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "journal.hpp"
#include "outils.hpp"

namespace zelvane {
namespace {

std::tm heure(int annee, int mois, int jour, int h, int m, int s) {
    std::tm t{};
    t.tm_year = annee - 1900;
    t.tm_mon = mois - 1;
    t.tm_mday = jour;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

TEST(LigneJournal, DateHeureMessageEtSautDeLigne) {
    const struct {
        std::tm heure;
        std::string message;
        std::string attendu;
    } cas[] = {
        {heure(2025, 3, 7, 9, 5, 2), "démarrage Zelvane CAA", "2025/03/07 09:05:02 démarrage Zelvane CAA\n"},
        {heure(2024, 12, 31, 23, 59, 59), "page /editor/", "2024/12/31 23:59:59 page /editor/\n"},
        {heure(2026, 1, 1, 0, 0, 0), "", "2026/01/01 00:00:00 \n"},
        {heure(2026, 6, 15, 14, 30, 0), "a b  c", "2026/06/15 14:30:00 a b  c\n"},
    };
    for (const auto& c : cas) EXPECT_EQ(ligneJournal(c.heure, c.message), c.attendu);
}

class JournalFichier : public ::testing::Test {
protected:
    essai::DossierTemporaire dossierTemporaire_;
    const std::filesystem::path dossier_ = dossierTemporaire_.chemin();
};

TEST_F(JournalFichier, VideLeFichierALOuvertureEtEcritDesLignesEntieres) {
    const auto fichier = dossier_ / "journal.txt";
    std::ofstream(fichier) << "ligne d'un lancement précédent\n";
    ASSERT_TRUE(ouvrirJournal(fichier));
    EXPECT_EQ(essai::lireFichier(fichier), "");

    // Concurrent writers: every line must come out whole.
    std::vector<std::thread> ecrivains;
    for (int t = 0; t < 8; ++t)
        ecrivains.emplace_back([t] {
            for (int i = 0; i < 200; ++i) journaliser("fil " + std::to_string(t) + " " + std::string(300, 'x'));
        });
    for (auto& e : ecrivains) e.join();

    const std::regex forme(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} fil \d x{300})");
    std::istringstream lignes(essai::lireFichier(fichier));
    std::size_t nombre = 0;
    for (std::string ligne; std::getline(lignes, ligne); ++nombre) ASSERT_TRUE(std::regex_match(ligne, forme)) << ligne;
    EXPECT_EQ(nombre, 8u * 200u);
}

TEST_F(JournalFichier, OuvertureImpossible) {
    EXPECT_FALSE(ouvrirJournal(dossier_ / "absent" / "journal.txt"));
    EXPECT_FALSE(ouvrirJournal(dossier_));
}

}  // namespace
}  // namespace zelvane
