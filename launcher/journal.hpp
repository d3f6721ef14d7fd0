#pragma once
// The launcher's journal: one line per event, written whole under a lock so that
// concurrent requests never interleave their lines.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvane {

// What a journal file may grow to; one last line says when it is reached.
inline constexpr std::uint64_t plafondJournal = 10 * 1024 * 1024;

// Opens the journal file write-only, created or truncated. Returns false when it cannot:
// lines then go to standard error. Past `plafond` bytes nothing more is written to it.
bool ouvrirJournal(const std::filesystem::path& fichier, std::uint64_t plafond = plafondJournal);

// Outside text (a request path) made fit for one journal line: control characters and bytes
// that are not UTF-8 written as %XX, so that no line can be split, forged or garbled; cut at
// `tailleMax` bytes with a marker, so that no request can fill the disk.
std::string texteJournal(std::string_view texte, std::size_t tailleMax = 1024);

// Writes "AAAA/MM/JJ HH:MM:SS message\n" with the current local time.
void journaliser(std::string_view message);

// The line that journaliser writes for this local time.
std::string ligneJournal(const std::tm& heureLocale, std::string_view message);

}  // namespace zelvane
