# Turns every file under DOSSIER_WEB into a C++ source that holds them as byte arrays,
# so that the launcher carries its site inside the executable.
#   cmake -DDOSSIER_WEB=web -DSORTIE=out.cpp -DFONCTION=contenuFichiersWeb [-DICONE=zelvane.ico]
#         [-DLIEN_DON=https://...] -P integrer-web.cmake
# With ICONE, that file is the site's favicon.ico: the program's icon for the browser window.
# With LIEN_DON, the declaration line of editor/editor.js is rewritten with that address;
# the file in the source tree keeps its marker.

foreach(parametre DOSSIER_WEB SORTIE FONCTION)
  if(NOT DEFINED ${parametre})
    message(FATAL_ERROR "integrer-web.cmake : ${parametre} manquant")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/tableau-octets.cmake")

set(DECLARATION_LIEN_DON "const LIEN_DON = '[^'\n]*';")
if(LIEN_DON)
  # The address ends up inside a single-quoted script string: refuse anything that could
  # leave that string or that the launcher would not read back as an address.
  if(NOT LIEN_DON MATCHES "^https://[^'\"\\\\ \t\r\n<>]+$")
    message(FATAL_ERROR "LIEN_DON doit être une adresse https:// sans espace, guillemet ni barre oblique inverse : « ${LIEN_DON} »")
  endif()
endif()

file(GLOB_RECURSE fichiers RELATIVE "${DOSSIER_WEB}" "${DOSSIER_WEB}/*")
if(ICONE)
  list(APPEND fichiers favicon.ico)
  list(REMOVE_DUPLICATES fichiers)
endif()
list(SORT fichiers)

set(tableaux "")
set(entrees "")
set(numero 0)
foreach(fichier IN LISTS fichiers)
  if(LIEN_DON AND fichier STREQUAL "editor/editor.js")
    file(READ "${DOSSIER_WEB}/${fichier}" texte)
    string(REGEX MATCH "${DECLARATION_LIEN_DON}" trouve "${texte}")
    if(NOT trouve)
      message(FATAL_ERROR "editor/editor.js ne contient pas la déclaration de LIEN_DON")
    endif()
    string(FIND "${texte}" "${trouve}" position)
    string(LENGTH "${trouve}" longueur)
    string(SUBSTRING "${texte}" 0 ${position} avant)
    math(EXPR suite "${position} + ${longueur}")
    string(SUBSTRING "${texte}" ${suite} -1 apres)
    set(copie "${CMAKE_CURRENT_BINARY_DIR}/${FONCTION}-editor.js")
    file(WRITE "${copie}" "${avant}const LIEN_DON = '${LIEN_DON}';${apres}")
    file(READ "${copie}" octets HEX)
    file(REMOVE "${copie}")
  elseif(ICONE AND fichier STREQUAL "favicon.ico")
    file(READ "${ICONE}" octets HEX)
  else()
    file(READ "${DOSSIER_WEB}/${fichier}" octets HEX)
  endif()
  tableau_octets("${octets}" tableau taille)
  string(APPEND tableaux "const unsigned char octets${numero}[] = {\n${tableau}};\n")
  string(APPEND entrees "    {\"${fichier}\", {reinterpret_cast<const char*>(octets${numero}), ${taille}}},\n")
  math(EXPR numero "${numero} + 1")
endforeach()

set(contenu "// Généré par cmake/integrer-web.cmake : ne pas modifier.
#include \"arbre_web.hpp\"

namespace zelvane {
namespace {

${tableaux}
const FichierWeb fichiers[] = {
${entrees}};

}  // namespace

std::span<const FichierWeb> ${FONCTION}() { return fichiers; }

}  // namespace zelvane
")

file(WRITE "${SORTIE}" "${contenu}")
