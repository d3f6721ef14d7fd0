# Turns the transfer script into a C++ source, so that the launcher carries it in its executable.
#   cmake -DSCRIPT=launcher/envoi-tablette.ps1 -DSORTIE=out.cpp -P integrer-script.cmake
# The script must be plain ASCII: Windows PowerShell reads it through the byte-order mark the
# launcher puts in front, and anything else would depend on code pages.

foreach(parametre SCRIPT SORTIE)
  if(NOT DEFINED ${parametre})
    message(FATAL_ERROR "integrer-script.cmake : ${parametre} manquant")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/tableau-octets.cmake")

file(READ "${SCRIPT}" octets HEX)
if(octets MATCHES "^(..)*[89a-f][0-9a-f]")
  message(FATAL_ERROR "${SCRIPT} doit rester en ASCII pur")
endif()
tableau_octets("${octets}" tableau taille)

file(WRITE "${SORTIE}" "// Généré par cmake/integrer-script.cmake : ne pas modifier.
#include \"tablette.hpp\"

namespace zelvane {
namespace {

const unsigned char octets[] = {
${tableau}};

}  // namespace

std::string_view scriptEnvoi() { return {reinterpret_cast<const char*>(octets), ${taille}}; }

}  // namespace zelvane
")
