#!/usr/bin/env bash
# Builds the program, places it beside the shipped example configurations and
# makes their songs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target cantorix
cp build/cantorix examples/cantorix
examples/cantorix
echo
echo "echo files: $(pwd)/examples/config out examples"
echo "songs:      $(pwd)/examples/audio examples"
