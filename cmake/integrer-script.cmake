# Turns the transfer script into a C++ source, so that the launcher carries it in its executable.
#   cmake -DSCRIPT=launcher/envoi-tablette.ps1 -DSORTIE=out.cpp -P integrer-script.cmake
# The script must be plain ASCII: Windows PowerShell reads it through the byte-order mark the
# launcher puts in front, and anything else would depend on code pages.

foreach(parametre SCRIPT SORTIE)
  if(NOT DEFINED ${parametre})
    message(FATAL_ERROR "integrer-script.cmake : ${parametre} manquant")
  endif()
endforeach()

file(READ "${SCRIPT}" octets HEX)
if(octets MATCHES "^(..)*[89a-f][0-9a-f]")
  message(FATAL_ERROR "${SCRIPT} doit rester en ASCII pur")
endif()
string(LENGTH "${octets}" taille)
math(EXPR taille "${taille} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," octets "${octets}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" octets "${octets}")

file(WRITE "${SORTIE}" "// Généré par cmake/integrer-script.cmake : ne pas modifier.
#include \"tablette.hpp\"

namespace zelvane {
namespace {

const unsigned char octets[] = {
${octets}0};

}  // namespace

std::string_view scriptEnvoi() { return {reinterpret_cast<const char*>(octets), ${taille}}; }

}  // namespace zelvane
")
