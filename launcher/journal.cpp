/*
 * Writes timestamped lines to the journal file, or to standard error as long as no file has been
 * opened. ouvrirJournal installs the descriptor and resets the count of bytes; journaliser formats
 * a line, then writes it under the same lock, up to the ceiling. texteJournal is not applied by
 * journaliser: a caller that logs outside text passes it through first.
 */
#include "journal.hpp"

#include <cstdio>
#include <mutex>

#include <boost/locale/utf.hpp>

#include "fichiers.hpp"
#include "http.hpp"
#include "systeme.hpp"

namespace zelvane {

namespace {

// Guards the four variables below, which change together.
std::mutex verrouJournal;
int descripteurJournal = -1;
std::uint64_t ecritsJournal = 0;
std::uint64_t plafondFichier = plafondJournal;
bool journalPlein = false;

}  // namespace

bool ouvrirJournal(const std::filesystem::path& fichier, std::uint64_t plafond) {
    // Opened before the lock and before the old file is closed: on failure the journal in use
    // stays in place.
    const int descripteur = ouvrirEnAjout(fichier);
    if (descripteur < 0) return false;
    std::lock_guard verrou(verrouJournal);
    if (descripteurJournal >= 0) fermerDescripteur(descripteurJournal);
    descripteurJournal = descripteur;
    ecritsJournal = 0;
    plafondFichier = plafond;
    journalPlein = false;
    return true;
}

std::string texteJournal(std::string_view texte, std::size_t tailleMax) {
    using Utf8 = boost::locale::utf::utf_traits<char>;
    constexpr std::string_view marque = "… [coupé]";
    std::string resultat;
    for (auto p = texte.begin(); p != texte.end();) {
        const auto debut = p;
        const auto point = Utf8::decode(p, texte.end());
        const bool lisible = point != boost::locale::utf::illegal && point != boost::locale::utf::incomplete &&
                             point >= 0x20 && !(point >= 0x7F && point <= 0x9F);
        // Only the first byte is given up and decoding resumes at the next one, so a damaged
        // sequence does not swallow the text after it. The control character U+0085, bytes C2 85,
        // comes out as "%C2%85".
        if (!lisible) p = debut + 1;
        const std::string_view octets(&*debut, static_cast<std::size_t>(p - debut));
        const std::string morceau =
            lisible ? std::string(octets) : encoderOctets(octets, [](unsigned char) { return false; });
        // Tested before a whole piece is added, so neither a character nor a %XX is cut in two.
        // The marker comes on top of tailleMax.
        if (resultat.size() + morceau.size() > tailleMax) return resultat.append(marque);
        resultat += morceau;
    }
    return resultat;
}

std::string ligneJournal(const std::tm& heure, std::string_view message) {
    char horodatage[80];
    // Six 32-bit numbers of at most 11 characters and six separators make 72, so the returned
    // length stays within the buffer.
    const int taille =
        std::snprintf(horodatage, sizeof horodatage, "%04d/%02d/%02d %02d:%02d:%02d ", heure.tm_year + 1900,
                      heure.tm_mon + 1, heure.tm_mday, heure.tm_hour, heure.tm_min, heure.tm_sec);
    std::string ligne(horodatage, static_cast<std::size_t>(taille));
    ligne.append(message);
    ligne.push_back('\n');
    return ligne;
}

void journaliser(std::string_view message) {
    const std::string ligne = ligneJournal(heureLocale(std::time(nullptr)), message);
    std::lock_guard verrou(verrouJournal);
    if (descripteurJournal >= 0) {
        if (journalPlein) return;
        // With a ceiling of 100 and 80 bytes written, a line of 30 is dropped and the notice takes
        // its place, itself outside the count. From then on even a line short enough to fit is
        // dropped.
        if (ecritsJournal + ligne.size() > plafondFichier) {
            journalPlein = true;
            ecrireTout(descripteurJournal, ligneJournal(heureLocale(std::time(nullptr)),
                                                        "journal plein : les lignes suivantes ne sont pas écrites"));
            return;
        }
        ecritsJournal += ligne.size();
        ecrireTout(descripteurJournal, ligne);
        return;
    }
    std::fwrite(ligne.data(), 1, ligne.size(), stderr);
    std::fflush(stderr);
}

}  // namespace zelvane
