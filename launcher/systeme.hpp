#pragma once
// What the launcher takes from the system it runs on, apart from files and processes:
// environment variables, the system's error texts and local time, the user's console or a
// message box, the descriptor limit, and the requests to stop. Every text here is UTF-8;
// conversion to the system's form happens at the boundary.
// Linux in systeme_linux.cpp, Windows in systeme_windows.cpp.
#include <ctime>
#include <functional>
#include <string>

namespace zelvane {

// The value of an environment variable, empty when it is unset.
std::string variableEnvironnement(const char* nom);

// The system's own text for an error number (errno on Linux, GetLastError and socket codes on
// Windows, there in the user's language), as UTF-8.
std::string texteErreurSysteme(int code);

// The local time of an instant, read safely from any thread.
std::tm heureLocale(std::time_t instant);

// Tells the user of a failure that ends the launcher: a message box on Windows (the program has
// no console), standard error elsewhere.
void avertirUtilisateur(const std::string& texte);

// Lets the usage and option errors reach the console the program was started from: a Windows
// GUI program has none of its own. Output already redirected to a file or pipe is kept.
// Nothing to do on Linux.
void rattacherConsole();

// Lets the process hold as many descriptors as the system allows it (Linux starts programs
// with a low soft limit, which a few hundred idle connections would exhaust).
void releverLimiteDescripteurs();

// Calls `arret` once, on a thread of its own, when the system asks the launcher to stop: Ctrl+C,
// SIGTERM or SIGHUP on Linux; Ctrl+C, the console closing, the user logging off or the system
// shutting down on Windows. Call it before any other thread starts: on Linux these signals are
// blocked in every thread (children get a clean mask) and waited for by that one.
void surDemandeArret(std::function<void()> arret);

}  // namespace zelvane
