#!/usr/bin/env bash
# Splits the time of one whole song into its four phases, converting the
# song to FLAC so the converter is timed too:
#   composition  "applying Virared Ozirazudi" .. "<N> notes chosen"
#                (includes drawing the song values and instruments)
#   rendering    "reticulating splines" .. "writing raw audio"
#   writing      "writing raw audio" .. "applying sox"
#   conversion   "applying sox" .. "----------"
# Every log line is stamped as it arrives (bash's $EPOCHREALTIME); the
# program itself prints no timings. A measurement, not a test.
#
# Usage: bench/song_phases.sh [runs]
#   BUILD_DIR  build folder (default: <repo>/build-bench)
#   CONFIG     song configuration (default: bench/reference_song.txt when
#              present, else tests/e2e/data/full_config.txt); its
#              "audio format" line is replaced by flac
#   NO_BUILD=1 use the program already in BUILD_DIR
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-1}
build_dir=${BUILD_DIR:-$repo/build-bench}
config=${CONFIG:-$repo/bench/reference_song.txt}
[[ -f "$config" ]] || config=$repo/tests/e2e/data/full_config.txt

if ! command -v sox >/dev/null; then
  echo "song_phases: sox is not installed (apt-get install sox libsox-fmt-all)" >&2
  exit 1
fi
if [[ -z "${NO_BUILD:-}" ]]; then
  cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" --target cantorix -j 2 >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

stamp() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}
# The stamp of the first log line matching an extended regex.
stamp_of() {
  awk -v re="$2" '{ t = $1; sub(/^[^ ]* /, ""); if ($0 ~ re) { print t; exit } }' "$1"
}

echo "song: $config (converted to flac)"
printf '%-4s %8s %14s %12s %12s %12s\n' run notes "composition s" "rendering s" "writing s" "conversion s"
for ((r = 1; r <= runs; ++r)); do
  dir=$work/run$r
  mkdir -p "$dir/config in"
  cp "$build_dir/cantorix" "$dir/cantorix"
  grep -v -e '^audio format;' -e '^delete raw file;' "$config" >"$dir/config in/song.txt"
  echo "audio format; flac" >>"$dir/config in/song.txt"
  (cd "$dir" && ./cantorix 2>"$dir/stderr.txt" | stamp >"$dir/log.txt")
  [[ -s "$dir/stderr.txt" ]] && sed 's/^/  stderr: /' "$dir/stderr.txt" >&2

  t0=$(stamp_of "$dir/log.txt" '^applying Virared Ozirazudi$')
  t1=$(stamp_of "$dir/log.txt" '^[0-9]+ notes chosen$')
  t2=$(stamp_of "$dir/log.txt" '^reticulating splines$')
  t3=$(stamp_of "$dir/log.txt" '^writing raw audio$')
  t4=$(stamp_of "$dir/log.txt" '^applying sox$')
  t5=$(awk '$2 == "----------" { t = $1 } END { print t }' "$dir/log.txt")
  notes=$(sed -n 's/^[^ ]* \([0-9]*\) notes chosen$/\1/p' "$dir/log.txt")
  awk -v r="$r" -v n="$notes" -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v e="$t4" -v f="$t5" \
    'BEGIN { printf "%-4s %8s %14.3f %12.3f %12.3f %12.3f\n", r, n, b - a, d - c, e - d, f - e }'
done
