// Stands in for powershell.exe in the Wine test of the Windows launcher. Writes down how it was
// started (arguments, window state, Job Object) beside the board file, then either reports one
// device named after the board's size, or, for a board that says "attente", starts a child of
// its own that keeps writing to a file, and waits as PowerShell waiting on a copy would.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"enfant")
        for (;;) {
            std::ofstream(argv[2], std::ios::app) << '.';
            Sleep(100);
        }
    if (argc != 10) return 2;
    const std::wstring tableau = argv[9];
    {
        std::wofstream notes(std::filesystem::path(tableau + L".args"));
        for (int i = 1; i < argc; ++i) notes << argv[i] << L'\n';
        STARTUPINFOW demarrage{};
        GetStartupInfoW(&demarrage);
        BOOL dansJob = FALSE;
        IsProcessInJob(GetCurrentProcess(), nullptr, &dansJob);
        notes << L"fenetre " << ((demarrage.dwFlags & STARTF_USESHOWWINDOW) ? demarrage.wShowWindow : -1) << L'\n'
              << L"job " << dansJob << L'\n';
    }
    std::ifstream flux(std::filesystem::path(tableau), std::ios::binary);
    const std::string contenu((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
    if (contenu.find("attente") != std::string::npos) {
        std::wstring ligne = L"\"" + std::wstring(argv[0]) + L"\" enfant \"" + tableau + L".enfant\"";
        STARTUPINFOW demarrage{sizeof demarrage};
        PROCESS_INFORMATION processus{};
        CreateProcessW(nullptr, ligne.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &demarrage, &processus);
        std::printf("recherche en cours\n");
        std::fflush(stdout);
        Sleep(INFINITE);
    }
    std::printf("{\"appareils\":[{\"nom\":\"Tab %u\",\"stockage\":true}]}\r\n", static_cast<unsigned>(contenu.size()));
    return 0;
}
