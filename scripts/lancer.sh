#!/usr/bin/env bash
# Builds the Linux launcher on Debian 12 (as root; installs only what the build lacks) and starts it.
# Without a graphical session the launcher only serves, until Ctrl+C: open the printed address.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/paquets.sh

[ -f build/zelvane-caa ] ||
  echo "Première construction : installation de ce qui manque puis compilation du lanceur, quelques minutes."
installer_paquets "${paquets_construction[@]}"
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target zelvane-caa

adresse=http://127.0.0.1:47811/editor/
# The journal and the browser profile live under LOCALAPPDATA, as on Windows.
export LOCALAPPDATA="${LOCALAPPDATA:-${XDG_DATA_HOME:-$HOME/.local/share}}"
options=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ $# -eq 0 ]; then
  options=(-sans-navigateur)
fi
sans_fenetre=false
for option in "${options[@]}"; do
  [[ "$option" =~ ^--?sans-navigateur(=(1|t|T|true|TRUE|True))?$ ]] && sans_fenetre=true
done

# Whether the port's holder is a launcher, tested as the launcher does before handing over: GET
# /ping answered within 3 s by 204 with its Server header (launcher/serveur.hpp, signatureServeur).
lanceur_repond() {
  local ligne statut=false serveur=false
  exec 3<>/dev/tcp/127.0.0.1/47811 || return 1
  printf 'GET /ping HTTP/1.1\r\nHost: 127.0.0.1:47811\r\nConnection: close\r\n\r\n' >&3
  while IFS= read -r -t 3 ligne <&3; do
    ligne=${ligne%$'\r'}
    [ -z "$ligne" ] && break
    [[ "$ligne" =~ ^HTTP/1\.[01]\ 204\  ]] && statut=true
    shopt -s nocasematch
    [[ "$ligne" =~ ^server:\ *ZelvaneCAA\ *$ ]] && serveur=true
    shopt -u nocasematch
  done
  exec 3<&-
  $statut && $serveur
}

# Another launcher holds the port: a new one would only hand over to it (opening a window there).
# Another program must not get the editor, whose draft of the board it could then read.
if (exec 3<>/dev/tcp/127.0.0.1/47811) 2>/dev/null; then
  if ! lanceur_repond 2>/dev/null; then
    printf '%s\n\n%s\n' "Le port 47811 est déjà pris par un autre programme, qui n'est pas Zelvane CAA (ou qui ne répond plus)." \
      "Fermez ce programme ou redémarrez l'ordinateur, puis relancez Zelvane CAA." >&2
    exit 1
  fi
  echo "Zelvane CAA est déjà servi : $adresse"
  $sans_fenetre && exit 0
  exec build/zelvane-caa "${options[@]}"
fi

echo "Zelvane CAA : $adresse"
echo "Journal : $LOCALAPPDATA/ZelvaneCAA/journal.txt"
if $sans_fenetre; then
  echo "Sans fenêtre : le lanceur sert l'éditeur jusqu'à Ctrl+C ; ouvrir l'adresse dans un navigateur."
fi
exec build/zelvane-caa "${options[@]}"
