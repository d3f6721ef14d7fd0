#!/bin/sh
# Renders zelvane.svg into the seven PNG sizes and packs them into zelvane.ico
# (PNG-compressed entries). Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
# The .ico is committed, so the build itself needs neither tool.
set -eu
ici=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pngs=""
for taille in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$taille" -h "$taille" -o "$tmp/zelvane-$taille.png" "$ici/zelvane.svg"
  pngs="$pngs --raw=$tmp/zelvane-$taille.png"
done
# shellcheck disable=SC2086 # one --raw option per size
icotool -c -o "$tmp/zelvane.ico" $pngs
mv "$tmp/zelvane.ico" "$ici/zelvane.ico"
