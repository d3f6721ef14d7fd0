#!/usr/bin/env bash
# Installs what the tests need on a fresh Debian 12 machine (as root), builds the Linux launcher
# and the Windows .exe, then checks the JavaScript (eslint, tsc, prettier) and runs every test: ctest (launcher)
# and node --test (pages).
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/paquets.sh

echo "== Installation des dépendances"
installer_paquets "${paquets_construction[@]}" g++-mingw-w64-x86-64-posix wine wine64 chromium \
  fonts-noto-color-emoji poppler-utils ca-certificates openssl iproute2 util-linux || exit 1
command -v node >/dev/null || installer_paquets nodejs npm || exit 1
npm ci --no-audit --no-fund >/dev/null || exit 1
# PowerShell 7 runs the tablet transfer script in the tests: a .NET global tool at a pinned version.
version_pwsh=7.6.9
if ! dotnet tool list --global 2>/dev/null | grep -qiE "^powershell +$version_pwsh( |$)"; then
  command -v dotnet >/dev/null || { echo "le SDK .NET (dotnet) manque : il installe pwsh" >&2; exit 1; }
  dotnet tool uninstall --global PowerShell >/dev/null 2>&1
  dotnet tool install --global PowerShell --version "$version_pwsh" >/dev/null || exit 1
fi

echo "== Construction Linux"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZELVANE_AVERTISSEMENTS_ERREURS=ON >/dev/null && cmake --build build -j"$(nproc)" || exit 1
echo "== Construction Windows"
cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release -DZELVANE_AVERTISSEMENTS_ERREURS=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null && cmake --build build-windows -j"$(nproc)" || exit 1

journal_ctest=$(mktemp)
journal_node=$(mktemp)
trap 'rm -f "$journal_ctest" "$journal_node"' EXIT

echo "== Analyse du JavaScript (eslint)"
npx eslint .
etat_eslint=$?

echo "== Types du JavaScript (tsc)"
# The checker reads no HTML: the tablet page's inline script is written out to a file of its own first.
node scripts/script-tablette.js build/types/tablette.js && npx tsc --noEmit -p tsconfig.json
etat_types=$?

echo "== Format du JavaScript (prettier)"
npx prettier --check --log-level warn . bench/editor bench/echange bench/historique bench/normaliser
etat_format=$?

echo "== Tests du lanceur (ctest)"
ctest --test-dir build --output-on-failure -j"$(nproc)" | tee "$journal_ctest"
etat_ctest=${PIPESTATUS[0]}

echo "== Tests des pages (node --test)"
# Files that start the real launcher (tests/web/aide/lanceur.js) need port 47811: they run one at a
# time after the others, which run side by side.
shopt -s globstar
mapfile -t pages_lanceur < <(grep -l "require('./aide/lanceur')" tests/web/**/*.test.js)
mapfile -t pages_autres < <(grep -L "require('./aide/lanceur')" tests/web/**/*.test.js)
node --test --test-concurrency="$(nproc)" "${pages_autres[@]}" | tee "$journal_node"
etat_node=${PIPESTATUS[0]}
node --test --test-concurrency=1 "${pages_lanceur[@]}" | tee -a "$journal_node"
[ "${PIPESTATUS[0]}" -eq 0 ] || etat_node=1

# One closing line over both runners: ctest's "N tests failed out of M" and the "# pass N" / "# fail N"
# of each node run.
read -r echecs_ctest total_ctest < <(sed -n 's/.* \([0-9]\+\) tests failed out of \([0-9]\+\).*/\1 \2/p' "$journal_ctest" | tail -n 1)
reussis_node=$(awk '/^# pass [0-9]+$/ { n += $3 } END { print n + 0 }' "$journal_node")
echecs_node=$(awk '/^# fail [0-9]+$/ { n += $3 } END { print n + 0 }' "$journal_node")
reussis=$(( ${total_ctest:-0} - ${echecs_ctest:-0} + ${reussis_node:-0} ))
echecs=$(( ${echecs_ctest:-0} + ${echecs_node:-0} ))
[ $etat_ctest -eq 0 ] && [ $etat_node -eq 0 ] || [ $echecs -gt 0 ] || echecs=1
# The lint, the type check and the format check count as one check each.
for etat in $etat_eslint $etat_types $etat_format; do
  if [ "$etat" -eq 0 ]; then reussis=$((reussis + 1)); else echecs=$((echecs + 1)); fi
done
echo "Total: $reussis passed, $echecs failed"
[ $etat_eslint -eq 0 ] && [ $etat_types -eq 0 ] && [ $etat_format -eq 0 ] && [ $etat_ctest -eq 0 ] && [ $etat_node -eq 0 ]
