#include "journal.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>

namespace zelvane {

namespace {

std::mutex verrouJournal;
std::ofstream fichierJournal;

std::tm heureLocale(std::time_t instant) {
    std::tm resultat{};
#ifdef _WIN32
    localtime_s(&resultat, &instant);
#else
    localtime_r(&instant, &resultat);
#endif
    return resultat;
}

}  // namespace

bool ouvrirJournal(const std::filesystem::path& fichier) {
    std::ofstream nouveau(fichier, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!nouveau) return false;
    std::lock_guard verrou(verrouJournal);
    fichierJournal = std::move(nouveau);
    return true;
}

std::string ligneJournal(const std::tm& heure, std::string_view message) {
    char horodatage[80];
    const std::size_t taille = std::snprintf(horodatage, sizeof horodatage, "%04d/%02d/%02d %02d:%02d:%02d ",
                                             heure.tm_year + 1900, heure.tm_mon + 1, heure.tm_mday,
                                             heure.tm_hour, heure.tm_min, heure.tm_sec);
    std::string ligne(horodatage, taille);
    ligne.append(message);
    ligne.push_back('\n');
    return ligne;
}

void journaliser(std::string_view message) {
    const std::string ligne = ligneJournal(heureLocale(std::time(nullptr)), message);
    std::lock_guard verrou(verrouJournal);
    std::ostream& sortie = fichierJournal.is_open() ? static_cast<std::ostream&>(fichierJournal) : std::cerr;
    sortie.write(ligne.data(), static_cast<std::streamsize>(ligne.size()));
    sortie.flush();
}

}  // namespace zelvane
