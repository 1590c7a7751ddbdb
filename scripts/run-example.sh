#!/usr/bin/env bash
# Builds the program, places it beside the shipped example configurations,
# makes one song per configuration and says where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs" --target cantorix
cp build/cantorix examples/cantorix
started=$(date +%s)
examples/cantorix
echo
echo "made in $(( $(date +%s) - started )) s"
echo "configurations: $(pwd)/examples/config in examples"
echo "echo files:     $(pwd)/examples/config out examples"
echo "songs:          $(pwd)/examples/audio examples"
ls -l "examples/audio examples"
echo
echo "batch page:     $(pwd)/examples/audio examples/index.html"
