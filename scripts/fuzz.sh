#!/usr/bin/env bash
# Builds the configuration fuzz target with clang and runs it for a while.
# Usage: fuzz.sh [seconds]   (default 60)
# One worker, so that the machine stays usable. The growing corpus lives in
# build-fuzz/corpus (seeded from fuzz/corpus); a crashing, leaking or hanging
# input is written to build-fuzz/findings and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
jobs="${CANTORIX_JOBS:-2}"

scripts/install-deps.sh fuzz
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCANTORIX_FUZZ=ON -DCANTORIX_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target config_fuzz

mkdir -p build-fuzz/corpus build-fuzz/findings
cp -n fuzz/corpus/* build-fuzz/corpus/
# A single input that runs longer than 20 s counts as a hang.
set +e
build-fuzz/config_fuzz build-fuzz/corpus \
  -dict=fuzz/config.dict -max_len=8192 -timeout=20 -rss_limit_mb=2048 \
  -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix=build-fuzz/findings/ >build-fuzz/fuzz.log 2>&1
status=$?
set -e
if [ "$status" -ne 0 ]; then
  tail -n 60 build-fuzz/fuzz.log
  echo "fuzzing found a fault; the input is in build-fuzz/findings" >&2
  exit "$status"
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' build-fuzz/fuzz.log
