#!/usr/bin/env bash
# Songs in parallel: makes a batch of 8 seeded songs (the examples, two seeds
# each) with --jobs 1 and with --jobs 2 in one run of this script, checks that both give the same
# standard output and the same files byte for byte, and prints both wall
# times, their ratio and the machine's load (uptime) before and after, since
# other work on the machine changes the figures.
#
# Usage: bench/batch_jobs_bench.sh [runs]   (best of `runs` for each, default 3)
#   BUILD_DIR  build folder (default: <repo>/build-bench)
#   JOBS       parallel build jobs (default: 2)
#   NO_BUILD=1 use the program already in BUILD_DIR
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-3}
build_dir=${BUILD_DIR:-$repo/build-bench}

if [[ -z "${NO_BUILD:-}" ]]; then
  cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" --target cantorix -j "${JOBS:-2}" >/dev/null
fi
program=$build_dir/cantorix

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The batch: the four example songs, each with two fixed seeds, converted
# to FLAC (sox gives the same FLAC bytes on every run), as a user's batch of
# varied songs would be. The song report is left out: it records the time
# each phase took and the batch's own folder, which differ from run to run.
make_batch() {
  mkdir -p "$1/config in"
  local k=0 example
  for example in "$repo/examples/config in examples"/*.txt; do
    for seed in 1 2; do
      k=$((k + 1))
      sed -e "s/^random seed; .*/random seed; $k; $seed/" -e '/^sox output options;/d' -e '/^song report;/d' \
        -e 's/^audio format; .*/audio format; flac/' "$example" >"$1/config in/song $k.txt"
    done
  done
}

now() { date +%s.%N; }

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores"
echo "load before: $(uptime)"
best1='' best2=''
for ((r = 1; r <= runs; ++r)); do
  rm -rf "$work/one" "$work/two"
  make_batch "$work/one"
  make_batch "$work/two"
  # CPU seconds (user + system) of each run beside its wall time: their ratio
  # tells how many cores the run kept busy, which load from other work on the
  # machine changes less than the wall time.
  TIMEFORMAT='%U %S'
  t0=$(now)
  cpu1=$({ time "$program" --dir "$work/one" --jobs 1 >"$work/one.out" 2>"$work/one.err"; } 2>&1)
  t1=$(now)
  cpu2=$({ time "$program" --dir "$work/two" --jobs 2 >"$work/two.out" 2>"$work/two.err"; } 2>&1)
  t2=$(now)
  cmp -s "$work/one.out" "$work/two.out" || { echo "standard output differs between --jobs 1 and --jobs 2" >&2; exit 1; }
  # Reports name the song's own folder; with it set aside they must agree too.
  cmp -s <(sed "s|$work/one|D|" "$work/one.err") <(sed "s|$work/two|D|" "$work/two.err") ||
    { echo "standard error differs between --jobs 1 and --jobs 2" >&2; exit 1; }
  diff -r "$work/one" "$work/two" >/dev/null || { echo "files differ between --jobs 1 and --jobs 2" >&2; exit 1; }
  w1=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  w2=$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')
  c1=$(awk -v u="${cpu1% *}" -v s="${cpu1#* }" 'BEGIN { print u + s }')
  c2=$(awk -v u="${cpu2% *}" -v s="${cpu2#* }" 'BEGIN { print u + s }')
  printf 'run %d: --jobs 1 %.2f s wall, %.2f s CPU; --jobs 2 %.2f s wall, %.2f s CPU (identical output and files)\n' \
    "$r" "$w1" "$c1" "$w2" "$c2"
  best1=$(awk -v w="$w1" -v b="$best1" 'BEGIN { print (b == "" || w < b) ? w : b }')
  best2=$(awk -v w="$w2" -v b="$best2" 'BEGIN { print (b == "" || w < b) ? w : b }')
done
echo "load after: $(uptime)"
printf 'best: --jobs 1 %.2f s, --jobs 2 %.2f s, speed-up %.2fx (target: at least 1.3x on 2 cores)\n' \
  "$best1" "$best2" "$(awk -v a="$best1" -v b="$best2" 'BEGIN { print a / b }')"
