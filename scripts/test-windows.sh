#!/usr/bin/env bash
# Builds the Windows program and its tests with mingw-w64 and runs them under
# wine, in a fresh wine prefix made here and removed afterwards:
#   1. the unit suite (cantorix_tests.exe),
#   2. the Windows program against the Linux one (build/cantorix_wine_tests):
#      the same logs, echo files and songs, the converter, a bad configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CANTORIX_JOBS:-$(nproc)}"

scripts/build-windows.sh --tests
scripts/install-deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCANTORIX_TESTS=ON >/dev/null
cmake --build build -j "$jobs" --target cantorix cantorix_wine_tests

export WINEDEBUG=-all
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/cantorix-wine.XXXXXX")"
export WINEPREFIX
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# A persistent wine server, started first, saves its start-up on every run;
# making the prefix takes a few seconds once.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot --init >/dev/null 2>&1

echo "== unit tests under wine"
(cd build-windows && wine cantorix_tests.exe --gtest_brief=1)

echo "== the Windows program against the Linux program"
CANTORIX_WINDOWS_BUILD="$(pwd)/build-windows" build/cantorix_wine_tests
