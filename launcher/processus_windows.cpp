#include "processus.hpp"

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace zelvane {

std::wstring enLarge(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int taille = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring large(static_cast<std::size_t>(taille), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), large.data(), taille);
    return large;
}

std::string enUtf8(std::wstring_view large) {
    if (large.empty()) return {};
    const int taille =
        WideCharToMultiByte(CP_UTF8, 0, large.data(), static_cast<int>(large.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(taille), '\0');
    WideCharToMultiByte(CP_UTF8, 0, large.data(), static_cast<int>(large.size()), utf8.data(), taille, nullptr,
                        nullptr);
    return utf8;
}

namespace {

Demarrage echec(DWORD code) { return {false, 0, texteErreurSysteme(static_cast<int>(code))}; }

// No handle, or one that leads nowhere: a GUI program started from a console.
bool sansFlux(DWORD flux) {
    const HANDLE handle = GetStdHandle(flux);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

UINT pageCodeConsole = 0;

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

std::function<void()> arretDemande;

BOOL WINAPI surEvenementConsole(DWORD evenement) {
    switch (evenement) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: arretDemande(); return TRUE;
        default: return FALSE;
    }
}

LRESULT CALLBACK surMessageSession(HWND fenetre, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_ENDSESSION && w) arretDemande();
    return DefWindowProcW(fenetre, message, w, l);
}

}  // namespace

void surDemandeArret(std::function<void()> arret) {
    arretDemande = std::move(arret);
    // Reaches the launcher only when it shares a console (started from one with -sans-navigateur).
    SetConsoleCtrlHandler(surEvenementConsole, TRUE);
    // A GUI program hears of the session's end only through a top-level window: a hidden one,
    // with a message loop of its own.
    std::thread([] {
        WNDCLASSW classe{};
        classe.lpfnWndProc = surMessageSession;
        classe.hInstance = GetModuleHandleW(nullptr);
        classe.lpszClassName = L"ZelvaneCAA.session";
        if (RegisterClassW(&classe) == 0) return;
        if (CreateWindowExW(0, classe.lpszClassName, L"Zelvane CAA", 0, 0, 0, 0, 0, nullptr, nullptr, classe.hInstance,
                            nullptr) == nullptr)
            return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    }).detach();
}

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

void avertirUtilisateur(const std::string& texte) {
    MessageBoxW(nullptr, enLarge(texte).c_str(), L"Zelvane CAA", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

// Sockets are not counted against a per-process descriptor limit on Windows.
void releverLimiteDescripteurs() {}

std::string texteErreurSysteme(int code) {
    wchar_t* tampon = nullptr;
    const DWORD taille =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
    std::wstring texte(tampon ? tampon : L"", taille);
    LocalFree(tampon);
    while (!texte.empty() && (texte.back() == L'\r' || texte.back() == L'\n' || texte.back() == L' ')) texte.pop_back();
    if (texte.empty()) return "erreur système " + std::to_string(code);
    return enUtf8(texte);
}

// _wfopen: the narrow fopen reads the path in the ANSI code page, which loses most names.
Fichier ouvrirFichier(const std::filesystem::path& chemin, const char* mode) {
    return Fichier(_wfopen(chemin.c_str(), enLarge(mode).c_str()));
}

void rattacherConsole() {
    const bool sansSortie = sansFlux(STD_OUTPUT_HANDLE);
    const bool sansErreurs = sansFlux(STD_ERROR_HANDLE);
    if ((!sansSortie && !sansErreurs) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (sansSortie) std::freopen("CONOUT$", "w", stdout);
    if (sansErreurs) std::freopen("CONOUT$", "w", stderr);
    // The texts are UTF-8; the console's own code page is given back when the program ends.
    pageCodeConsole = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    std::atexit([] {
        std::fflush(stdout);
        std::fflush(stderr);
        SetConsoleOutputCP(pageCodeConsole);
    });
}

std::string variableEnvironnement(const char* nom) {
    const std::wstring cle = enLarge(nom);
    std::wstring valeur(64, L'\0');
    while (true) {
        const DWORD taille = GetEnvironmentVariableW(cle.c_str(), valeur.data(), static_cast<DWORD>(valeur.size()));
        if (taille == 0) return {};
        if (taille < valeur.size()) {
            valeur.resize(taille);
            return enUtf8(valeur);
        }
        valeur.resize(taille);
    }
}

}  // namespace zelvane
