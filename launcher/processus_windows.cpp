#include "processus.hpp"

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <ranges>
#include <thread>

#include "systeme.hpp"
#include "systeme_windows.hpp"

namespace zelvane {

namespace {

Demarrage echec(DWORD code) { return {false, 0, texteErreurSysteme(static_cast<int>(code))}; }

struct FermerHandle {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, FermerHandle>;

struct DetruireListe {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST liste) const { DeleteProcThreadAttributeList(liste); }
};

// How a child process starts: standard input and error on NUL, standard output on NUL or on the
// given handle, and only those handles passed on: our sockets are inheritable by default, and a
// browser holding the listening socket would keep the port after we exit and block the next start.
struct DemarrageEnfant {
    Handle nul;
    HANDLE transmis[2]{};  // read by the attribute list until it is deleted
    std::unique_ptr<unsigned char[]> memoire;
    std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, DetruireListe> liste;
    STARTUPINFOEXW infos{};
};

// Fills `enfant`, whose standard output goes to `sortie` or, when null, to NUL. Returns 0, or the
// system error code.
DWORD preparerEnfant(DemarrageEnfant& enfant, HANDLE sortie) {
    SECURITY_ATTRIBUTES heritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &heritable,
                                   OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return GetLastError();
    enfant.nul.reset(nul);
    enfant.transmis[0] = nul;
    enfant.transmis[1] = sortie;
    // The same handle twice in the list would be refused.
    const SIZE_T tailleTransmis = (sortie != nullptr ? 2u : 1u) * sizeof(HANDLE);

    SIZE_T taille = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &taille);
    enfant.memoire = std::make_unique<unsigned char[]>(taille);
    const auto liste = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(enfant.memoire.get());
    if (!InitializeProcThreadAttributeList(liste, 1, 0, &taille)) return GetLastError();
    enfant.liste.reset(liste);
    if (!UpdateProcThreadAttribute(liste, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, enfant.transmis, tailleTransmis,
                                   nullptr, nullptr))
        return GetLastError();

    enfant.infos.StartupInfo.cb = sizeof enfant.infos;
    enfant.infos.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    enfant.infos.StartupInfo.hStdInput = nul;
    enfant.infos.StartupInfo.hStdOutput = sortie != nullptr ? sortie : nul;
    enfant.infos.StartupInfo.hStdError = nul;
    enfant.infos.lpAttributeList = liste;
    return 0;
}

// A process about to be started gets no window at all: its main window starts hidden, and
// CREATE_NO_WINDOW keeps a console program such as PowerShell from opening a console.
void cacherFenetre(STARTUPINFOW& demarrage, DWORD& drapeaux) {
    demarrage.dwFlags |= STARTF_USESHOWWINDOW;
    demarrage.wShowWindow = SW_HIDE;
    drapeaux |= CREATE_NO_WINDOW;
}

// A Job Object that ends every process in it when it is terminated or when its last handle
// closes: terminating PowerShell alone would leave what it started holding the output pipe.
HANDLE nouveauJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
    limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limites, sizeof limites);
    return job;
}

}  // namespace

Execution executerSansFenetre(const std::string& programme, const std::vector<std::string>& arguments,
                              const std::function<bool()>& arreter) {
    SECURITY_ATTRIBUTES heritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE lectureBrute = nullptr;
    HANDLE ecritureBrute = nullptr;
    if (!CreatePipe(&lectureBrute, &ecritureBrute, &heritable, 0))
        return {{}, texteErreurSysteme(static_cast<int>(GetLastError()))};
    const auto lecture = std::make_shared<Handle>(lectureBrute);
    Handle ecriture(ecritureBrute);
    SetHandleInformation(lectureBrute, HANDLE_FLAG_INHERIT, 0);

    DemarrageEnfant demarrage;
    if (const DWORD code = preparerEnfant(demarrage, ecriture.get()))
        return {{}, texteErreurSysteme(static_cast<int>(code))};
    // Suspended until it is in the job, so that nothing it starts escapes the job.
    DWORD drapeaux = EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
    cacherFenetre(demarrage.infos.StartupInfo, drapeaux);

    const Handle job(nouveauJob());
    const std::wstring application = enLarge(programme);
    std::wstring ligne = enLarge(ligneCommandeWindows(programme, arguments));
    PROCESS_INFORMATION processus{};
    if (!CreateProcessW(application.c_str(), ligne.data(), nullptr, nullptr, TRUE, drapeaux, nullptr, nullptr,
                        &demarrage.infos.StartupInfo, &processus))
        return {{}, texteErreurSysteme(static_cast<int>(GetLastError()))};
    const Handle enfant(processus.hProcess);
    const bool dansLeJob = job && AssignProcessToJobObject(job.get(), enfant.get());
    ResumeThread(processus.hThread);
    CloseHandle(processus.hThread);
    ecriture.reset();

    // The pipe is read on a thread of its own: a blocking read that ends when every writer has gone.
    auto lue = std::make_shared<std::promise<std::string>>();
    std::future<std::string> sortie = lue->get_future();
    std::thread([lecture, lue] {
        std::string texte;
        char tampon[65536];
        DWORD n = 0;
        while (ReadFile(lecture->get(), tampon, sizeof tampon, &n, nullptr) && n > 0) texte.append(tampon, n);
        lue->set_value(std::move(texte));
    }).detach();

    bool arrete = false;
    bool termine = false;  // ended by us while still running
    const auto arreterTout = [&] {
        termine = WaitForSingleObject(enfant.get(), 0) == WAIT_TIMEOUT;
        if (dansLeJob) TerminateJobObject(job.get(), 1);
        TerminateProcess(enfant.get(), 1);
        WaitForSingleObject(enfant.get(), INFINITE);
        arrete = true;
    };
    while (WaitForSingleObject(enfant.get(), 100) == WAIT_TIMEOUT)
        if (arreter()) {
            arreterTout();
            break;
        }
    // What PowerShell started may still hold the pipe after it has ended; outside a job nothing
    // can end those, and the output read so far is what there is.
    while (sortie.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout) {
        if (arrete && !dansLeJob) break;
        if (!arrete && arreter()) arreterTout();
    }

    Execution execution;
    execution.lance = true;
    if (sortie.wait_for(std::chrono::seconds(0)) == std::future_status::ready) execution.sortie = sortie.get();
    DWORD code = 0;
    GetExitCodeProcess(enfant.get(), &code);
    if (termine) code = 1;
    if (code != 0) execution.erreur = "exit status " + std::to_string(code);
    return execution;
}

Demarrage lancerProgramme(const std::string& programme, const std::vector<std::string>& arguments) {
    DemarrageEnfant demarrage;
    if (const DWORD code = preparerEnfant(demarrage, nullptr)) return echec(code);

    const std::wstring application = enLarge(programme);
    std::wstring ligne = enLarge(ligneCommandeWindows(programme, arguments));
    PROCESS_INFORMATION processus{};
    if (!CreateProcessW(application.c_str(), ligne.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &demarrage.infos.StartupInfo, &processus))
        return echec(GetLastError());
    CloseHandle(processus.hThread);
    CloseHandle(processus.hProcess);
    return {true, static_cast<long long>(processus.dwProcessId), {}};
}

void ouvrirParDefaut(const std::string& url) {
    if (const auto programme = chercherDansPath("rundll32.exe", variableEnvironnement("PATH")))
        lancerProgramme(*programme, {"url.dll,FileProtocolHandler", url});
}

std::vector<std::string_view> dossiersPath(std::string_view valeurPath) {
    std::vector<std::string_view> dossiers;
    for (const auto morceau : std::views::split(valeurPath, ';')) {
        std::string_view dossier(morceau.begin(), morceau.end());
        // The system reads a folder written between quotes without them.
        if (dossier.size() >= 2 && dossier.front() == '"' && dossier.back() == '"')
            dossier = dossier.substr(1, dossier.size() - 2);
        dossiers.push_back(dossier);
    }
    return dossiers;
}

}  // namespace zelvane
