#pragma once
// The launcher's journal: one line per event, written whole under a lock so that
// concurrent requests never interleave their lines.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvane {

// Opens the journal file write-only, created or truncated. Returns false when it cannot:
// lines then go to standard error.
bool ouvrirJournal(const std::filesystem::path& fichier);

// Writes "AAAA/MM/JJ HH:MM:SS message\n" with the current local time.
void journaliser(std::string_view message);

// The line that journaliser writes for this local time.
std::string ligneJournal(const std::tm& heureLocale, std::string_view message);

}  // namespace zelvane
