#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (as root), builds the Linux launcher and starts it.
# Without a graphical session the launcher only serves: open the printed address in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential cmake libboost-dev nlohmann-json3-dev libgtest-dev >/dev/null

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target zelvane-caa

# The journal and the browser profile live under LOCALAPPDATA, as on Windows.
export LOCALAPPDATA="${LOCALAPPDATA:-${XDG_DATA_HOME:-$HOME/.local/share}}"
options=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ $# -eq 0 ]; then
  options=(-sans-navigateur)
fi
echo "Zelvane CAA : http://127.0.0.1:47811/editor/"
echo "Journal : $LOCALAPPDATA/ZelvaneCAA/journal.txt"
exec build/zelvane-caa "${options[@]}"
