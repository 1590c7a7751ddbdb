#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64 into build-windows and packs
# build-windows/cantorix-windows.zip: cantorix.exe, the example configuration
# folders and README-windows.txt.
# Usage: build-windows.sh [--tests]   (--tests also builds the Windows tests)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CANTORIX_JOBS:-$(nproc)}"
tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON

if [ "$tests" = ON ]; then
  scripts/install-deps.sh windows-test
else
  scripts/install-deps.sh windows
fi
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCANTORIX_TESTS="$tests" >/dev/null
cmake --build build-windows -j "$jobs"

# The package: the program with the example folders beside it, as a user
# unpacks it; sox goes into its sox folder.
package=build-windows/package/cantorix
rm -rf build-windows/package build-windows/cantorix-windows.zip
mkdir -p "$package/sox"
cp build-windows/cantorix.exe "$package/"
for folder in examples/"config in"*/; do cp -r "$folder" "$package/"; done
cp packaging/README-windows.txt "$package/"
(cd build-windows/package && cmake -E tar cf ../cantorix-windows.zip --format=zip cantorix)
echo "built build-windows/cantorix.exe and build-windows/cantorix-windows.zip"
