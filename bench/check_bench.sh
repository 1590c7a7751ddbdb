#!/usr/bin/env bash
# Times "cantorix --check" over the shipped examples: the check reads every
# configuration, draws every song's set-up and reads its output settings,
# and should take well under a second. Prints each run's wall time and the
# best, and exits 1 when the best run takes a second or more.
#
# Usage: bench/check_bench.sh [runs]
#   BUILD_DIR  build folder holding cantorix (default: <repo>/build)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
build_dir=${BUILD_DIR:-$repo/build}
program=$build_dir/cantorix
if [[ ! -x $program ]]; then
  echo "check_bench: $program is missing; build it first (cmake --build $build_dir --target cantorix)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$repo/examples/config in examples" "$work/"
ln -s "$program" "$work/cantorix"

best=
for ((run = 1; run <= runs; run++)); do
  started=$EPOCHREALTIME
  (cd "$work" && ./cantorix --check)
  ended=$EPOCHREALTIME
  ms=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
  echo "run $run: $ms ms"
  if [[ -z $best ]] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
done
echo "best: $best ms for $(ls "$work/config in examples" | wc -l) configurations"
awk -v b="$best" 'BEGIN { exit !(b < 1000) }'
