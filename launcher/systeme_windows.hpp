#pragma once
// What the Windows files share beyond the units they implement: the system's wide text.
// Defined in systeme_windows.cpp.
#include <string>
#include <string_view>

namespace zelvane {

// UTF-8 to and from the system's wide text.
std::wstring enLarge(std::string_view utf8);
std::string enUtf8(std::wstring_view large);

}  // namespace zelvane
