#pragma once
// The embedded site: content types, the file server over the tree, and the wrapper that every
// site request goes through.
#include <string_view>

#include "arbre_web.hpp"
#include "http.hpp"

namespace zelvane {

struct TypeMime {
    std::string_view extension;
    std::string_view type;
};

inline constexpr TypeMime typesMime[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
    {".caa", "application/octet-stream"},
    {".ico", "image/x-icon"},
};

// The content type for a file name, from typesMime ("application/octet-stream" otherwise).
std::string_view typeMime(std::string_view nomFichier);

// The file server over a tree: redirects of index.html, folders and files-with-slash,
// byte ranges, HEAD; no validators, so a revalidation always transfers the file again. HTML answers
// carry the Content-Security-Policy that the page declares in its meta element.
Gestionnaire serveurFichiers(const ArbreWeb& arbre);

// Every site request: moves the clock, writes "page <path>", forbids caching, sends "/" to the
// editor, then hands over to the file server.
Gestionnaire sansCache(Gestionnaire suivant);

}  // namespace zelvane
