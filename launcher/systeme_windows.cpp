/*
 * Windows side of the system calls, converting between UTF-8 and wide text at each boundary. Stop
 * requests come by two paths, console events and the message of a hidden window at the session's
 * end, and both call the one function kept in arretDemande. That function must therefore be stored
 * before either path is opened.
 */
#include "systeme.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "systeme_windows.hpp"

namespace zelvane {

std::wstring enLarge(std::string_view utf8) {
    // The conversion call reports failure for a length of zero, so empty text is answered here.
    if (utf8.empty()) return {};
    // A first call measures, a second fills. With an explicit length no terminator is counted:
    // "é", two bytes, gives a size of 1.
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

// No handle, or one that leads nowhere: a GUI program started from a console.
bool sansFlux(DWORD flux) {
    const HANDLE handle = GetStdHandle(flux);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

// Kept at file level because the function given to atexit can capture nothing.
UINT pageCodeConsole = 0;

// Kept at file level because neither system callback below is handed a pointer to it.
std::function<void()> arretDemande;

BOOL WINAPI surEvenementConsole(DWORD evenement) {
    switch (evenement) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        // Runs on a thread that Windows creates for the event. TRUE keeps Ctrl+C from ending the
        // process by default; after a close, logoff or shutdown, Windows ends it once the handler
        // returns, so the call comes first.
        case CTRL_SHUTDOWN_EVENT: arretDemande(); return TRUE;
        default: return FALSE;
    }
}

LRESULT CALLBACK surMessageSession(HWND fenetre, UINT message, WPARAM w, LPARAM l) {
    // `w` is zero when the end of the session was cancelled: the launcher then goes on.
    if (message == WM_ENDSESSION && w) arretDemande();
    return DefWindowProcW(fenetre, message, w, l);
}

}  // namespace

void avertirUtilisateur(const std::string& texte) {
    MessageBoxW(nullptr, enLarge(texte).c_str(), L"Zelvane CAA", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

// Sockets are not counted against a per-process descriptor limit on Windows.
void releverLimiteDescripteurs() {}

std::string texteErreurSysteme(int code) {
    wchar_t* tampon = nullptr;
    // The system allocates the buffer and writes its address into `tampon`, hence the cast and
    // LocalFree. IGNORE_INSERTS leaves marks such as %1 in the text, since no arguments are
    // supplied for them.
    const DWORD taille =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
    std::wstring texte(tampon ? tampon : L"", taille);
    LocalFree(tampon);
    while (!texte.empty() && (texte.back() == L'\r' || texte.back() == L'\n' || texte.back() == L' ')) texte.pop_back();
    // Reached with an empty text when the system knows no message for the code: `tampon` is then
    // null and `taille` 0.
    if (texte.empty()) return "erreur système " + std::to_string(code);
    return enUtf8(texte);
}

void rattacherConsole() {
    // Both streams are examined before attaching, which may change the standard handles. With only
    // the output redirected to a file, the errors alone are reopened on the console.
    const bool sansSortie = sansFlux(STD_OUTPUT_HANDLE);
    const bool sansErreurs = sansFlux(STD_ERROR_HANDLE);
    if ((!sansSortie && !sansErreurs) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (sansSortie) std::freopen("CONOUT$", "w", stdout);
    if (sansErreurs) std::freopen("CONOUT$", "w", stderr);
    // The texts are UTF-8; the console's own code page is given back when the program ends.
    pageCodeConsole = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    std::atexit([] {
        // Flushed before the code page goes back, or buffered UTF-8 would be shown in the old one.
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
        // On success the size leaves out the terminator; when the buffer is too small it includes
        // it. A value of 64 characters first returns 65, then 64 in a buffer of 65. The loop
        // covers a value that grows between two calls.
        if (taille < valeur.size()) {
            valeur.resize(taille);
            return enUtf8(valeur);
        }
        valeur.resize(taille);
    }
}

std::tm heureLocale(std::time_t instant) {
    std::tm resultat{};
    // The arguments are in the opposite order to localtime_r.
    localtime_s(&resultat, &instant);
    return resultat;
}

void surDemandeArret(std::function<void()> arret) {
    arretDemande = std::move(arret);
    // Reaches the launcher only when it shares a console (started from one with -sans-navigateur).
    SetConsoleCtrlHandler(surEvenementConsole, TRUE);
    // A GUI program hears of the session's end only through a top-level window: a hidden one,
    // with a message loop of its own.
    std::thread([] {
        // The window is created on the thread that runs its loop, because messages go to the
        // creating thread. If either creation step fails, this thread ends and only console events
        // remain.
        WNDCLASSW classe{};
        classe.lpfnWndProc = surMessageSession;
        classe.hInstance = GetModuleHandleW(nullptr);
        classe.lpszClassName = L"ZelvaneCAA.session";
        if (RegisterClassW(&classe) == 0) return;
        if (CreateWindowExW(0, classe.lpszClassName, L"Zelvane CAA", 0, 0, 0, 0, 0, nullptr, nullptr, classe.hInstance,
                            nullptr) == nullptr)
            return;
        // GetMessageW returns -1 on an error, hence the comparison with 0.
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    }).detach();
}

}  // namespace zelvane
