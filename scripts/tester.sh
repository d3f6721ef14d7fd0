#!/usr/bin/env bash
# Installs what the tests need on a fresh Debian 12 machine (as root), builds the Linux launcher
# and the Windows .exe, then runs every test: ctest (launcher) and node --test (pages).
set -uo pipefail
cd "$(dirname "$0")/.."

echo "== Installation des dépendances"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || exit 1
apt-get install -y -qq --no-install-recommends \
  build-essential cmake libboost-dev nlohmann-json3-dev libcurl4-openssl-dev libgtest-dev \
  g++-mingw-w64-x86-64-posix wine wine64 chromium fonts-noto-color-emoji ca-certificates >/dev/null || exit 1
command -v node >/dev/null || apt-get install -y -qq nodejs npm >/dev/null || exit 1
npm ci --no-audit --no-fund >/dev/null || exit 1

echo "== Construction Linux"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build -j"$(nproc)" || exit 1
echo "== Construction Windows"
cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null && cmake --build build-windows -j"$(nproc)" || exit 1

echo "== Tests du lanceur (ctest)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
etat_ctest=$?

echo "== Tests des pages (node --test)"
shopt -s globstar
node --test --test-concurrency=1 tests/web/**/*.test.js
etat_node=$?

echo "ctest: $([ $etat_ctest -eq 0 ] && echo réussi || echo ÉCHEC), node --test: $([ $etat_node -eq 0 ] && echo réussi || echo ÉCHEC)"
[ $etat_ctest -eq 0 ] && [ $etat_node -eq 0 ]
