# Sourced by lancer.sh and tester.sh (Debian 12, as root).

# What the Linux build needs (CMakeLists.txt asks for all of them), for both scripts.
paquets_construction=(build-essential cmake libboost-dev nlohmann-json3-dev libcurl4-openssl-dev libgtest-dev)

# installer_paquets P…: installs with apt-get those of the packages that are missing. When all are
# there it touches neither the network nor apt's lock, so a restart takes seconds.
installer_paquets() {
  local manquants=() paquet
  for paquet in "$@"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$paquet" 2>/dev/null)" = installed ] || manquants+=("$paquet")
  done
  [ ${#manquants[@]} -eq 0 ] && return 0
  echo "Installation de : ${manquants[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${manquants[@]}" >/dev/null
}
