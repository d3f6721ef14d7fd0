#pragma once
// The command line: one boolean option, -sans-navigateur, read the way ordinary flag parsers
// read it ("-x", "--x", "-x=true|false"); parsing stops at the first argument that is not an
// option, or after "--".
#include <string>
#include <string_view>
#include <vector>

namespace zelvane {

struct Options {
    bool sansNavigateur = false;
};

struct AnalyseOptions {
    enum class Issue { continuer, aide, erreur };
    Issue issue = Issue::continuer;
    Options options;
    std::string erreur;  // with Issue::erreur: what was wrong, in French
};

// The arguments after the program name.
AnalyseOptions analyserOptions(const std::vector<std::string>& arguments);

std::string texteUsage(std::string_view programme);

}  // namespace zelvane
