// The journal: its line format, control characters and bytes that are not UTF-8, emptied at opening, whole
// lines only, its size ceiling, and a file that cannot be opened.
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

// std::tm counts years from 1900 and months from 0, so heure(2025, 3, 7, ...) stores tm_year 125
// and tm_mon 2. The weekday, day of the year and daylight saving fields stay zero, as the expected
// lines need none of them.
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

// An empty message still leaves the space after the time, and runs of spaces inside a message are
// kept.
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

TEST(TexteJournal, CaracteresDeControleOctetsNonUtf8EtLongueur) {
    const std::string long1024(1024, 'a');
    const struct {
        std::string texte;
        // The limit counts bytes of the escaped result, not of the input: "/ab\n" is 4 bytes, but
        // its newline becomes "%0A", so 3 + 3 = 6 exceeds 4 and the cut falls before the escape.
        // The two bytes of "é" likewise stay together. The cut marker comes on top of the limit,
        // as the 1025-byte case shows.
        std::size_t tailleMax;
        std::string attendu;
    } cas[] = {
        {"/editor/", 1024, "/editor/"},
        {"/été/😀", 1024, "/été/😀"},
        {"/a\nb\r\tc", 1024, "/a%0Ab%0D%09c"},
        {std::string("/a\0b", 4), 1024, "/a%00b"},
        {"/\x7f", 1024, "/%7F"},
        {"/\xc2\x85", 1024, "/%C2%85"},         // a C1 control (NEL)
        {"/\xff\xfe", 1024, "/%FF%FE"},         // never UTF-8
        {"/\xc3", 1024, "/%C3"},                // sequence cut short
        {"/\xc3(", 1024, "/%C3("},              // lead without its trail
        {"/\xc0\xaf", 1024, "/%C0%AF"},         // overlong "/"
        {"/\xed\xa0\x80", 1024, "/%ED%A0%80"},  // a surrogate
        {long1024, 1024, long1024},
        {long1024 + "b", 1024, long1024 + "… [coupé]"},
        // Never cut inside an escape or a character.
        {"/ab\n", 4, "/ab… [coupé]"},
        {"/aé", 3, "/a… [coupé]"},
    };
    for (const auto& c : cas) EXPECT_EQ(texteJournal(c.texte, c.tailleMax), c.attendu) << c.texte;
}

class JournalFichier : public ::testing::Test {
protected:
    essai::DossierTemporaire dossierTemporaire_;
    // Initialised from dossierTemporaire_, so it must stay declared after it.
    const std::filesystem::path dossier_ = dossierTemporaire_.chemin();
};

TEST_F(JournalFichier, VideLeFichierALOuvertureEtEcritDesLignesEntieres) {
    const auto fichier = dossier_ / "journal.txt";
    // The temporary stream closes at the end of the statement, so the old line is on disk before
    // the journal opens.
    std::ofstream(fichier) << "ligne d'un lancement précédent\n";
    ASSERT_TRUE(ouvrirJournal(fichier));
    EXPECT_EQ(essai::lireFichier(fichier), "");

    // Concurrent writers: every line must come out whole.
    std::vector<std::thread> ecrivains;
    for (int t = 0; t < 8; ++t)
        ecrivains.emplace_back([t] {
            // The thread number is captured by value because the loop goes on changing t. It stays
            // below 10, which the single \d of the pattern below relies on.
            for (int i = 0; i < 200; ++i) journaliser("fil " + std::to_string(t) + " " + std::string(300, 'x'));
        });
    for (auto& e : ecrivains) e.join();

    const std::regex forme(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} fil \d x{300})");
    std::istringstream lignes(essai::lireFichier(fichier));
    std::size_t nombre = 0;
    for (std::string ligne; std::getline(lignes, ligne); ++nombre) ASSERT_TRUE(std::regex_match(ligne, forme)) << ligne;
    EXPECT_EQ(nombre, 8u * 200u);
}

TEST_F(JournalFichier, SArreteAuPlafondApresUneDerniereLigne) {
    const auto fichier = dossier_ / "journal.txt";
    const std::string message(70, 'x');
    // The stamp "2025/03/07 09:05:02 " takes 20 bytes and the newline one, so a line is 20 + 70 +
    // 1 = 91 bytes and the ceiling below is 910: exactly ten lines.
    const std::size_t ligne = 20 + message.size() + 1;
    ASSERT_TRUE(ouvrirJournal(fichier, 10 * ligne));
    for (int i = 0; i < 50; ++i) journaliser(message);
    const std::vector<std::string> messages = essai::messagesJournal(fichier);
    ASSERT_EQ(messages.size(), 11u);
    EXPECT_EQ(messages[9], message);
    EXPECT_EQ(messages[10], "journal plein : les lignes suivantes ne sont pas écrites");
    // The closing notice goes past the ceiling, but its 78 bytes are shorter than an ordinary
    // line, so eleven lines' worth bounds the file.
    EXPECT_LE(std::filesystem::file_size(fichier), 11 * ligne);

    // A fresh journal starts with the room again.
    ASSERT_TRUE(ouvrirJournal(fichier, 10 * ligne));
    journaliser("après");
    // Comparing everything after the 20-byte stamp also proves that nothing of the full journal
    // remains.
    EXPECT_EQ(essai::lireFichier(fichier).substr(20), "après\n");
}

TEST_F(JournalFichier, OuvertureImpossible) {
    // Opening reports failure by its result: a missing parent folder is not created, and a folder
    // cannot serve as the journal.
    EXPECT_FALSE(ouvrirJournal(dossier_ / "absent" / "journal.txt"));
    EXPECT_FALSE(ouvrirJournal(dossier_));
}

}  // namespace
}  // namespace zelvane
