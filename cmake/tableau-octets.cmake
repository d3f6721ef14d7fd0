# Included by integrer-web.cmake and integrer-script.cmake.
# tableau_octets(OCTETS TABLEAU TAILLE): from the hexadecimal text of a file (file(READ ... HEX)),
# the initialiser of a C++ unsigned char array in TABLEAU ("0x..," 24 to a line, then a final 0
# so that an empty file still gives a valid array) and the file's size in bytes in TAILLE.
function(tableau_octets octets tableau taille)
  string(LENGTH "${octets}" nombre)
  math(EXPR nombre "${nombre} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," octets "${octets}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" octets "${octets}")
  set(${tableau} "${octets}0" PARENT_SCOPE)
  set(${taille} ${nombre} PARENT_SCOPE)
endfunction()
