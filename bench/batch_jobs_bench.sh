#!/usr/bin/env bash
# Songs in parallel: makes a batch of 8 seeded songs with --jobs 1 and with
# --jobs 2 in one run of this script, checks that both give the same
# standard output and the same files byte for byte, and prints both wall
# times, their ratio and the machine's load (uptime) before and after, since
# other work on the machine changes the figures.
#
# Usage: bench/batch_jobs_bench.sh [runs]   (best of `runs` for each, default 3)
#   BUILD_DIR  build folder (default: <repo>/build-bench)
#   JOBS       parallel build jobs (default: 2)
#   LENGTH     song length range in seconds (default: "20; 24")
#   NO_BUILD=1 use the program already in BUILD_DIR
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-3}
build_dir=${BUILD_DIR:-$repo/build-bench}
length=${LENGTH:-20; 24}

if [[ -z "${NO_BUILD:-}" ]]; then
  cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" --target cantorix -j "${JOBS:-2}" >/dev/null
fi
program=$build_dir/cantorix

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The batch: the shared test song with eight seeds and a longer length.
make_batch() {
  mkdir -p "$1/config in"
  for k in 1 2 3 4 5 6 7 8; do
    sed -e "s/^random seed; .*/random seed; $((200 + k)); 7/" -e "s/^length (s); .*/length (s); $length/" \
      "$repo/tests/e2e/data/full_config.txt" >"$1/config in/song $k.txt"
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
  t0=$(now)
  "$program" --dir "$work/one" --jobs 1 >"$work/one.out" 2>"$work/one.err"
  t1=$(now)
  "$program" --dir "$work/two" --jobs 2 >"$work/two.out" 2>"$work/two.err"
  t2=$(now)
  cmp -s "$work/one.out" "$work/two.out" || { echo "standard output differs between --jobs 1 and --jobs 2" >&2; exit 1; }
  # Reports name the song's own folder; with it set aside they must agree too.
  cmp -s <(sed "s|$work/one|D|" "$work/one.err") <(sed "s|$work/two|D|" "$work/two.err") ||
    { echo "standard error differs between --jobs 1 and --jobs 2" >&2; exit 1; }
  diff -r "$work/one" "$work/two" >/dev/null || { echo "files differ between --jobs 1 and --jobs 2" >&2; exit 1; }
  w1=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  w2=$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')
  printf 'run %d: --jobs 1 %.2f s, --jobs 2 %.2f s (identical output and files)\n' "$r" "$w1" "$w2"
  best1=$(awk -v w="$w1" -v b="$best1" 'BEGIN { print (b == "" || w < b) ? w : b }')
  best2=$(awk -v w="$w2" -v b="$best2" 'BEGIN { print (b == "" || w < b) ? w : b }')
done
echo "load after: $(uptime)"
printf 'best: --jobs 1 %.2f s, --jobs 2 %.2f s, speed-up %.2fx (target: at least 1.3x on 2 cores)\n' \
  "$best1" "$best2" "$(awk -v a="$best1" -v b="$best2" 'BEGIN { print a / b }')"
