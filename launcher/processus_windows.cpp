#include "processus.hpp"

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zelvane {

namespace {

std::wstring enLarge(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int taille = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring large(static_cast<std::size_t>(taille), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), large.data(), taille);
    return large;
}

std::string enUtf8(std::wstring_view large) {
    if (large.empty()) return {};
    const int taille = WideCharToMultiByte(CP_UTF8, 0, large.data(), static_cast<int>(large.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(taille), '\0');
    WideCharToMultiByte(CP_UTF8, 0, large.data(), static_cast<int>(large.size()), utf8.data(), taille, nullptr,
                        nullptr);
    return utf8;
}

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

}  // namespace

Demarrage lancerProgramme(const std::string& programme, const std::vector<std::string>& arguments) {
    // The child's standard streams go to NUL. Only that handle is passed on: our sockets are
    // inheritable by default, and a browser holding the listening socket would keep the port
    // after we exit and block the next start.
    SECURITY_ATTRIBUTES heritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE brut = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &heritable, OPEN_EXISTING, 0, nullptr);
    if (brut == INVALID_HANDLE_VALUE) return echec(GetLastError());
    const Handle nul(brut);

    SIZE_T taille = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &taille);
    const auto memoire = std::make_unique<unsigned char[]>(taille);
    const auto liste = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoire.get());
    if (!InitializeProcThreadAttributeList(liste, 1, 0, &taille)) return echec(GetLastError());
    const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, DetruireListe> gardeListe(liste);
    HANDLE transmis = nul.get();
    if (!UpdateProcThreadAttribute(liste, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &transmis, sizeof transmis, nullptr,
                                   nullptr))
        return echec(GetLastError());

    STARTUPINFOEXW demarrage{};
    demarrage.StartupInfo.cb = sizeof demarrage;
    demarrage.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    demarrage.StartupInfo.hStdInput = transmis;
    demarrage.StartupInfo.hStdOutput = transmis;
    demarrage.StartupInfo.hStdError = transmis;
    demarrage.lpAttributeList = liste;

    const std::wstring application = enLarge(programme);
    std::wstring ligne = enLarge(ligneCommandeWindows(programme, arguments));
    PROCESS_INFORMATION processus{};
    if (!CreateProcessW(application.c_str(), ligne.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &demarrage.StartupInfo, &processus))
        return echec(GetLastError());
    CloseHandle(processus.hThread);
    CloseHandle(processus.hProcess);
    return {true, static_cast<long long>(processus.dwProcessId), {}};
}

void ouvrirParDefaut(const std::string& url) {
    if (const auto programme = chercherDansPath("rundll32.exe", variableEnvironnement("PATH")))
        lancerProgramme(*programme, {"url.dll,FileProtocolHandler", url});
}

std::string texteErreurSysteme(int code) {
    wchar_t* tampon = nullptr;
    const DWORD taille = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
    std::wstring texte(tampon ? tampon : L"", taille);
    LocalFree(tampon);
    while (!texte.empty() && (texte.back() == L'\r' || texte.back() == L'\n' || texte.back() == L' '))
        texte.pop_back();
    if (texte.empty()) return "erreur système " + std::to_string(code);
    return enUtf8(texte);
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
