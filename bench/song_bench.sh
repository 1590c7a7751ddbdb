#!/usr/bin/env bash
# Whole-song benchmark: builds the program (Release), makes the reference song
# bench/reference_song.txt a few times and prints, per run and best of all
# runs, the composition, rendering and output times, the wall time, the peak
# memory and the real-time factor (seconds of audio per second of wall time).
#
# The program prints no timings of its own: every line of its log is stamped
# here as it arrives (bash's $EPOCHREALTIME, no process per line), and the
# phases are the intervals between its phase lines:
#   composition  "applying Virared Ozirazudi" .. "<N> notes chosen"
#                (includes drawing the song values and instruments)
#   rendering    "reticulating splines" .. "writing raw audio"
#   output       "writing raw audio" .. "----------"
# The raw files are written while the notes are rendered, and "writing raw
# audio" comes as they are opened: the rendering shows under "output".
# Wall time and peak resident memory come from /usr/bin/time -v.
#
# Usage: bench/song_bench.sh [runs]
#   BUILD_DIR  build folder (default: <repo>/build-bench)
#   JOBS       parallel build jobs (default: 2)
#   CONFIG     song configuration (default: bench/reference_song.txt)
#   NO_BUILD=1 use the program already in BUILD_DIR
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-3}
build_dir=${BUILD_DIR:-$repo/build-bench}
jobs=${JOBS:-2}
config=${CONFIG:-$repo/bench/reference_song.txt}

if [[ ! -x /usr/bin/time ]]; then
  echo "song_bench: /usr/bin/time is missing (apt-get install time)" >&2
  exit 1
fi

if [[ -z "${NO_BUILD:-}" ]]; then
  cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" --target cantorix -j "$jobs" >/dev/null
fi
program=$build_dir/cantorix

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stamps every line of standard input with the time it was read.
stamp() {
  local line
  while IFS= read -r line; do
    printf '%s %s\n' "$EPOCHREALTIME" "$line"
  done
}

# The stamp of the first line of the log matching an extended regex.
stamp_of() {
  awk -v re="$2" '{ t = $1; sub(/^[^ ]* /, ""); if ($0 ~ re) { print t; exit } }' "$1"
}

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores"
echo "compiler: $(${CXX:-c++} --version | head -1)"
echo "song: $config"
printf '%-5s %12s %12s %12s %10s %12s %10s\n' run "compose (s)" "render (s)" "output (s)" "wall (s)" "peak (MiB)" "realtime"

results=$work/results
: >"$results"
for ((r = 1; r <= runs; ++r)); do
  dir=$work/run$r
  mkdir -p "$dir/config in bench"
  cp "$program" "$dir/cantorix"
  cp "$config" "$dir/config in bench/reference_song.txt"
  (cd "$dir" && /usr/bin/time -v -o "$dir/time.txt" ./cantorix 2>"$dir/stderr.txt" | stamp >"$dir/log.txt")
  if [[ -s "$dir/stderr.txt" ]]; then
    sed 's/^/  stderr: /' "$dir/stderr.txt" >&2
  fi

  t_compose=$(stamp_of "$dir/log.txt" '^applying Virared Ozirazudi$')
  t_chosen=$(stamp_of "$dir/log.txt" '^[0-9]+ notes chosen$')
  t_render=$(stamp_of "$dir/log.txt" '^reticulating splines$')
  t_write=$(stamp_of "$dir/log.txt" '^writing raw audio$')
  t_end=$(awk '$2 == "----------" { t = $1 } END { print t }' "$dir/log.txt")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$dir/time.txt" |
         awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }')
  peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
  # Seconds of audio: the first channel's raw file holds 4 bytes per sample.
  raw=$(find "$dir" -name '*.raw' ! -name '*2.raw' | head -1)
  audio_s=$(awk -v b="$(stat -c %s "$raw")" 'BEGIN { print b / 4 / 44100 }')
  notes=$(sed -n 's/^[^ ]* \([0-9]*\) notes chosen$/\1/p' "$dir/log.txt")

  awk -v r="$r" -v a="$t_compose" -v b="$t_chosen" -v c="$t_render" -v d="$t_write" \
      -v e="$t_end" -v w="$wall" -v m="$peak_kb" -v s="$audio_s" 'BEGIN {
    printf "%-5s %12.3f %12.3f %12.3f %10.2f %12.1f %10.2f\n",
           r, b - a, d - c, e - d, w, m / 1024, s / w
  }' | tee -a "$results"
  if ((r == 1)); then
    digest=$(cat "$dir"/audio*/*.raw | sha256sum | cut -c1-16)
    echo "      notes: $notes, audio: ${audio_s} s per channel, raw sha256: $digest"
  fi
done

awk '{
  for (i = 2; i <= 5; ++i) if (NR == 1 || $i < best[i]) best[i] = $i
  if (NR == 1 || $6 > peak) peak = $6
  if (NR == 1 || $7 > rt) rt = $7
} END {
  printf "%-5s %12.3f %12.3f %12.3f %10.2f %12.1f %10.2f\n", "best", best[2], best[3], best[4], best[5], peak, rt
}' "$results"
echo "(best: least time of each phase over the runs, highest peak memory, highest real-time factor)"
