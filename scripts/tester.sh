#!/usr/bin/env bash
# Installs what the tests need on a fresh Debian 12 machine (as root), builds the Linux launcher,
# the Windows .exe and the sanitized builds of the launcher's tests, then checks the JavaScript
# (eslint, tsc, prettier) and the C++'s format (clang-format), and runs every test: ctest (launcher,
# then again sanitized) and node --test (pages).
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/paquets.sh

echo "== Installation des dépendances"
installer_paquets "${paquets_construction[@]}" g++-mingw-w64-x86-64-posix wine wine64 chromium \
  fonts-noto-color-emoji poppler-utils ca-certificates openssl iproute2 util-linux clang-format || exit 1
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

# The launcher's unit and integration tests are run again under AddressSanitizer with
# UndefinedBehaviorSanitizer, then ThreadSanitizer: only what those runs need is built.
assainis=(adresse:build-asan fils:build-tsan)
for assaini in "${assainis[@]}"; do
  echo "== Construction Linux assainie (${assaini%%:*})"
  # Without -Werror: the instrumentation sets off warnings of its own; the build above checks the code.
  cmake -S . -B "${assaini#*:}" -DZELVANE_ASSAINISSEUR="${assaini%%:*}" >/dev/null &&
    setarch -R cmake --build "${assaini#*:}" -j"$(nproc)" --target tests-lanceur tests-integration zelvane-caa ||
    exit 1
done

journal_ctest=$(mktemp)
journal_node=$(mktemp)
rapports=$(mktemp -d)
trap 'rm -rf "$journal_ctest" "$journal_node" "$rapports" "$journal_ctest".*' EXIT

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

echo "== Format du C++ (clang-format)"
# The version Debian 12 installs above: another one may lay the same .clang-format out otherwise.
find launcher tests \( -name '*.cpp' -o -name '*.hpp' \) -print0 | xargs -0 clang-format --dry-run -Werror
etat_format_cpp=$?

echo "== Tests du lanceur (ctest)"
ctest --test-dir build --output-on-failure -j"$(nproc)" | tee "$journal_ctest"
etat_ctest=${PIPESTATUS[0]}

# Any report fails the run, the launchers the tests start included: their standard error goes to
# files the tests remove, so every report is written to $rapports as well. Programs the tests start
# that are not instrumented (PowerShell, shell scripts) ignore these variables.
etat_assainis=0
for assaini in "${assainis[@]}"; do
  echo "== Tests du lanceur assainis (${assaini%%:*}) : tests unitaires et d'intégration, hors Wine, relais et script d'envoi"
  options="halt_on_error=1:log_path=$rapports/${assaini%%:*}"
  # ThreadSanitizer's shadow memory can clash with a randomised address space: setarch -R lays it
  # out as usual. Left out besides: the tests of PowerShell running the script (no launcher code),
  # and the launcher's address space measured against a bound (the shadow memory fills it). The
  # instrumented code runs several times slower than the deadlines of some tests expect: a test
  # that fails is run once more; a report fails the command all the same.
  ASAN_OPTIONS="$options" UBSAN_OPTIONS="$options:print_stacktrace=1" TSAN_OPTIONS="$options" \
    setarch -R ctest --test-dir "${assaini#*:}" --output-on-failure -j"$(nproc)" --repeat until-pass:2 \
    -E '^(Relais|Wine|ExeWindows|LienDonRefuse)\.|ScriptEnvoi|LimitesDeCorpsParRouteSansReserver' |
    tee "$journal_ctest.${assaini%%:*}"
  [ "${PIPESTATUS[0]}" -eq 0 ] || etat_assainis=1
done
if [ -n "$(ls -A "$rapports")" ]; then
  echo "Rapports des assainisseurs :"
  head -n 60 "$rapports"/*
  etat_assainis=1
fi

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

# One closing line over both runners: each ctest run's "N tests failed out of M" and the "# pass N" /
# "# fail N" of each node run.
reussis=$(awk '/^# pass [0-9]+$/ { n += $3 } END { print n + 0 }' "$journal_node")
echecs=$(awk '/^# fail [0-9]+$/ { n += $3 } END { print n + 0 }' "$journal_node")
for journal in "$journal_ctest" "$journal_ctest".*; do
  read -r echecs_ctest total_ctest < <(sed -n 's/.* \([0-9]\+\) tests failed out of \([0-9]\+\).*/\1 \2/p' "$journal" | tail -n 1)
  reussis=$(( reussis + ${total_ctest:-0} - ${echecs_ctest:-0} ))
  echecs=$(( echecs + ${echecs_ctest:-0} ))
done
[ $etat_ctest -eq 0 ] && [ $etat_assainis -eq 0 ] && [ $etat_node -eq 0 ] || [ $echecs -gt 0 ] || echecs=1
# The lint, the type check and the two format checks count as one check each.
for etat in $etat_eslint $etat_types $etat_format $etat_format_cpp; do
  if [ "$etat" -eq 0 ]; then reussis=$((reussis + 1)); else echecs=$((echecs + 1)); fi
done
echo "Total: $reussis passed, $echecs failed"
[ $etat_eslint -eq 0 ] && [ $etat_types -eq 0 ] && [ $etat_format -eq 0 ] && [ $etat_format_cpp -eq 0 ] \
  && [ $etat_ctest -eq 0 ] \
  && [ $etat_assainis -eq 0 ] && [ $etat_node -eq 0 ]
