#!/usr/bin/env bash
# Builds the program with ThreadSanitizer into build-tsan and makes a batch
# of songs with --jobs 1, 2 and 4, the last under a pseudo-terminal so that
# the progress display runs too. Any data race ends the run with a report
# (halt_on_error); the outputs of the three runs must also be identical.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
scripts/install-deps.sh build
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTORIX_TESTS=OFF -DCANTORIX_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -g" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan --target cantorix -j "${CANTORIX_JOBS:-$(nproc)}"
program=$repo/build-tsan/cantorix
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_batch() {
  mkdir -p "$1/config in"
  for k in 1 2 3 4 5 6; do
    if ((k == 3)); then
      sed -e '/^random seed;/d' "$repo/tests/e2e/data/full_config.txt" >"$1/config in/song $k.txt"
    else
      sed -e "s/^random seed; .*/random seed; $k/" "$repo/tests/e2e/data/full_config.txt" >"$1/config in/song $k.txt"
    fi
  done
}
for jobs in 1 2 4; do make_batch "$work/j$jobs"; done
"$program" --dir "$work/j1" --jobs 1 >"$work/j1.out"
"$program" --dir "$work/j2" --jobs 2 >"$work/j2.out"
script -qec "$(printf '%q ' "$program" --dir "$work/j4" --jobs 4) >$(printf '%q' "$work/j4.out")" "$work/typescript" >/dev/null
for jobs in 2 4; do
  cmp "$work/j1.out" "$work/j$jobs.out"
  diff -r "$work/j1" "$work/j$jobs" >/dev/null
done
grep -q "done of 6" "$work/typescript"
echo "tsan-batch: no data race; --jobs 1, 2 and 4 gave the same log and files"
