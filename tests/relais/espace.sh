#!/usr/bin/env bash
# Runs a command where the fixed ARASAAC origins (and a third host) lead to the fake ones of amont.js, with real TLS
# and no internet: private network and mount namespaces, a throwaway CA added to a copy of the
# system's CA folder, a private /etc/hosts. Root only; exits 77 (test skipped) otherwise.
# Usage: bash tests/relais/espace.sh command [arguments...]
# The command finds the certificates in $RELAIS_CERTIFICATS.
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
  echo "ignoré : les espaces de noms réseau et montage demandent root" >&2
  exit 77
fi
dossier=$(mktemp -d)
trap 'rm -rf "$dossier"' EXIT
cd "$dossier"

certificat() {  # name, signing key and certificate for the two origins
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=api.arasaac.org" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 -out "$1.pem" \
    -extfile <(printf 'subjectAltName=DNS:api.arasaac.org,DNS:static.arasaac.org,DNS:ailleurs.exemple\nextendedKeyUsage=serverAuth\n') 2>/dev/null
}
autorite() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
autorite ca "Zelvane essai AC"
autorite inconnue "AC inconnue"
certificat amont ca
certificat douteux inconnue

# The system's CA folder (the one libcurl reads, and Wine's crypt32 too) plus the throwaway CA.
dossier_ca=$(dirname "$(curl-config --ca)")
cp -a "$dossier_ca" "$dossier/certs"
cat ca.pem >> "$dossier/certs/$(basename "$(curl-config --ca)")"
cp ca.pem "$dossier/certs/zelvane-essai.pem"
ln -s zelvane-essai.pem "$dossier/certs/$(openssl x509 -hash -noout -in ca.pem).0"

printf '127.0.0.1 localhost\n127.0.0.2 api.arasaac.org\n127.0.0.3 static.arasaac.org\n127.0.0.4 ailleurs.exemple\n' > hosts
cd - >/dev/null

export RELAIS_CERTIFICATS="$dossier" DOSSIER_CA="$dossier_ca"
unshare -n -m --propagation private bash -c '
  set -e
  mount --bind "$RELAIS_CERTIFICATS/certs" "$DOSSIER_CA"
  mount --bind "$RELAIS_CERTIFICATS/hosts" /etc/hosts
  ip link set lo up
  "$@"' espace "$@"
