#pragma once
// Where the launcher serves, and the origins its own pages are seen from. One place, so the
// listener, the window's address and the origin checks cannot drift apart.
#include <array>
#include <string_view>

namespace zelvane {

inline constexpr std::string_view hoteLanceur = "127.0.0.1";
inline constexpr unsigned short portLanceur = 47811;

// The editor's address, opened in the window.
inline constexpr std::string_view urlEditeur = "http://127.0.0.1:47811/editor/";

// The Host header values of requests meant for the launcher (both names of the loopback address).
inline constexpr std::array<std::string_view, 2> hotesLanceur = {"127.0.0.1:47811", "localhost:47811"};

// The Origin header values of the launcher's own pages (both names of the loopback address).
inline constexpr std::array<std::string_view, 2> originesLanceur = {"http://127.0.0.1:47811", "http://localhost:47811"};

}  // namespace zelvane
