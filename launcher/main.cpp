// Zelvane CAA launcher: serves the embedded editor on 127.0.0.1:47811, opens it in an app
// window, and ends by itself once the window has stopped talking to it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "activite.hpp"
#include "adresse.hpp"
#include "fenetre.hpp"
#include "fichiers.hpp"
#include "journal.hpp"
#include "options.hpp"
#include "passation.hpp"
#include "relais.hpp"
#include "routes.hpp"
#include "serveur.hpp"
#include "systeme.hpp"
#include "veille.hpp"

namespace {

void ouvrirJournalUtilisateur() {
    const std::string base = zelvane::variableEnvironnement("LOCALAPPDATA");
    if (base.empty()) return;
    const std::filesystem::path dossier = zelvane::cheminUtf8(base) / "ZelvaneCAA";
    std::error_code ignoree;
    std::filesystem::create_directories(dossier, ignoree);
    zelvane::ouvrirJournal(dossier / "journal.txt");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string programme = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "ZelvaneCAA";
    const auto analyse = zelvane::analyserOptions(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (analyse.issue != zelvane::AnalyseOptions::Issue::continuer) zelvane::rattacherConsole();
    switch (analyse.issue) {
        case zelvane::AnalyseOptions::Issue::aide: std::fputs(zelvane::texteUsage(programme).c_str(), stdout); return 0;
        case zelvane::AnalyseOptions::Issue::erreur:
            std::fprintf(stderr, "%s\n%s", analyse.erreur.c_str(), zelvane::texteUsage(programme).c_str());
            return 2;
        case zelvane::AnalyseOptions::Issue::continuer: break;
    }
    const bool sansNavigateur = analyse.options.sansNavigateur;

    ouvrirJournalUtilisateur();
    zelvane::journaliser("démarrage Zelvane CAA");
    // Asked to stop (Ctrl+C, the session ending): a normal end, and the journal says why it came.
    zelvane::surDemandeArret([] {
        zelvane::journaliser("arrêt demandé");
        std::_Exit(0);
    });

    const std::string url(zelvane::urlEditeur);

    zelvane::releverLimiteDescripteurs();
    static zelvane::Serveur serveur;
    std::string erreur;
    if (!serveur.ecouter(std::string(zelvane::hoteLanceur), zelvane::portLanceur, erreur)) {
        zelvane::journaliser("port occupé (déjà lancé ?) : " + erreur);
        // The window would hand the editor's storage (the board's draft) to whatever answers.
        if (!zelvane::lanceurRepond(std::chrono::seconds(3))) {
            zelvane::journaliser("le port n'est pas tenu par Zelvane CAA : aucune fenêtre ouverte");
            // Without a window the console that started it is the user's only place to read why.
            if (sansNavigateur) {
                zelvane::rattacherConsole();
                std::fprintf(stderr, "%s\n", zelvane::messagePortPris);
            } else {
                zelvane::avertirUtilisateur(zelvane::messagePortPris);
            }
            return 1;
        }
        if (!sansNavigateur) zelvane::ouvrirFenetre(url);
        return 0;
    }

    static const auto clientRelais = zelvane::creerClientRelais(
        {std::string(zelvane::origineArasaacApi), std::string(zelvane::origineArasaacImages)});
    static const zelvane::Routeur routeur = zelvane::tableDesRoutes(*clientRelais);
    zelvane::noterActivite();
    std::thread([] { serveur.servir(routeur); }).detach();

    if (sansNavigateur)
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));

    const auto debut = std::chrono::steady_clock::now();
    zelvane::ouvrirFenetre(url);
    zelvane::surveiller(debut, zelvane::derniereActivite);
    zelvane::journaliser("fenêtre fermée, arrêt");
    // At once: requests in progress are not waited for and nothing is torn down.
    std::_Exit(0);
}
