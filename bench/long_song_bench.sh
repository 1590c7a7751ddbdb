#!/usr/bin/env bash
# Peak memory and time against song length: makes the reference song
# (bench/reference_song.txt) stretched to each length, its note cap scaled
# in proportion, with one and with two channels, and prints per run the
# composition time, the rendering-and-writing time, the wall and CPU time,
# the time per minute of music and the peak resident memory.
#
# With OTHER set to another build of the program (for example one that mixes
# the whole song in memory), each song is made by it too and the SHA-256 of
# the raw files of both are printed side by side, with its peak memory.
#
# With EXTRA set to configuration lines (separated by newlines), they are
# added to every song: "loudness target (LUFS); -16" makes the program
# measure each song and render it a second time through the gain, "song
# report; yes" measure it on its way to the files. An OTHER program that
# mixes such songs whole in memory then checks that the streamed bytes are
# the same.
#
# Usage: bench/long_song_bench.sh [minutes ...]     (default: 1 3 10 30 60)
#   BUILD_DIR  build folder (default: <repo>/build-bench)
#   CHANNELS   channel counts to run (default: "1 2")
#   OTHER      another program to compare bytes and memory with
#   EXTRA      configuration lines added to every song
#   SCALE_SEEDS=1 scale "seed count" with the length too, so that a long song
#              grows from as many seeds per minute as the 3-minute one
#   NO_BUILD=1 use the program already in BUILD_DIR
#   KEEP=1     keep the scratch folder (its path is printed)
# A 10-hour song ("600") takes hours on a loaded 2-core machine.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$repo/build-bench}
channels_list=${CHANNELS:-1 2}
if (($# == 0)); then set -- 1 3 10 30 60; fi

if [[ ! -x /usr/bin/time ]]; then
  echo "long_song_bench: /usr/bin/time is missing (apt-get install time)" >&2
  exit 1
fi
if [[ -z "${NO_BUILD:-}" ]]; then
  cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" --target cantorix -j "${JOBS:-2}" >/dev/null
fi
program=$build_dir/cantorix

work=$(mktemp -d)
if [[ -n "${KEEP:-}" ]]; then echo "scratch: $work"; else trap 'rm -rf "$work"' EXIT; fi

# The reference configuration stretched to $1 minutes with $2 channels.
stretched() {
  awk -v m="$1" -v ch="$2" -v seeds="${SCALE_SEEDS:-}" '
    /^length \(s\);/ { printf "length (s); %d; %d\n", 60 * m, 60 * m; next }
    /^note cap;/ { printf "note cap; %d; %d\n", 1800 * m / 3 + 0.5, 2200 * m / 3 + 0.5; next }
    /^seed count;/ && seeds { printf "seed count; %d; %d\n", 20 * m / 3 + 0.5, 30 * m / 3 + 0.5; next }
    /^audio channels;/ { printf "audio channels; %d\n", ch; next }
    { print }' "$repo/bench/reference_song.txt"
  if [[ -n "${EXTRA:-}" ]]; then printf '%s\n' "$EXTRA"; fi
}

stamp() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}
stamp_of() {
  awk -v re="$2" '{ t = $1; sub(/^[^ ]* /, ""); if ($0 ~ re) { print t; exit } }' "$1"
}

# Runs program $1 in folder $2 on configuration $3; leaves log.txt, time.txt.
run_song() {
  mkdir -p "$2/config in bench"
  cp "$1" "$2/cantorix"
  cp "$3" "$2/config in bench/song.txt"
  (cd "$2" && /usr/bin/time -v -o "$2/time.txt" ./cantorix 2>"$2/stderr.txt" | stamp >"$2/log.txt")
  if [[ -s "$2/stderr.txt" ]]; then sed 's/^/  stderr: /' "$2/stderr.txt" >&2; fi
}
field() { sed -n "s/.*$2: //p" "$1/time.txt"; }
seconds_of() { awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }'; }

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; load at start: $(uptime | sed 's/.*load average: //')"
printf '%-8s %3s %8s %10s %10s %9s %9s %12s %11s\n' minutes ch notes "compose s" "render s" "wall s" "cpu s" "wall s/min" "peak MiB"
for minutes in "$@"; do
  for ch in $channels_list; do
    dir=$work/m${minutes}c$ch
    mkdir -p "$dir"
    stretched "$minutes" "$ch" >"$dir/song.txt"
    run_song "$program" "$dir/new" "$dir/song.txt"
    log=$dir/new/log.txt
    t0=$(stamp_of "$log" '^applying Virared Ozirazudi$')
    t1=$(stamp_of "$log" '^[0-9]+ notes chosen$')
    t2=$(stamp_of "$log" '^reticulating splines$')
    t3=$(awk '$2 == "----------" { t = $1 } END { print t }' "$log")
    notes=$(sed -n 's/^[^ ]* \([0-9]*\) notes chosen$/\1/p' "$log")
    wall=$(field "$dir/new" 'Elapsed (wall clock) time (h:mm:ss or m:ss)' | seconds_of)
    cpu=$(awk -v u="$(field "$dir/new" 'User time (seconds)')" -v s="$(field "$dir/new" 'System time (seconds)')" \
          'BEGIN { print u + s }')
    peak=$(field "$dir/new" 'Maximum resident set size (kbytes)')
    awk -v m="$minutes" -v ch="$ch" -v n="$notes" -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v w="$wall" \
        -v u="$cpu" -v p="$peak" 'BEGIN {
      printf "%-8s %3s %8s %10.2f %10.2f %9.2f %9.2f %12.3f %11.1f\n", m, ch, n, b - a, d - c, w, u, w / m, p / 1024
    }'
    if [[ -n "${OTHER:-}" ]]; then
      run_song "$OTHER" "$dir/other" "$dir/song.txt"
      new_sum=$(cat "$dir"/new/audio*/*.raw | sha256sum | cut -c1-16)
      other_sum=$(cat "$dir"/other/audio*/*.raw | sha256sum | cut -c1-16)
      other_peak=$(field "$dir/other" 'Maximum resident set size (kbytes)')
      other_wall=$(field "$dir/other" 'Elapsed (wall clock) time (h:mm:ss or m:ss)' | seconds_of)
      verdict=$([[ "$new_sum" == "$other_sum" ]] && echo identical || echo DIFFERENT)
      echo "         raw sha256 $new_sum, other program $other_sum: $verdict;" \
           "other: wall ${other_wall} s, peak $((other_peak / 1024)) MiB"
    fi
    rm -rf "$dir"/new/audio* "$dir"/other/audio*
  done
done
echo "load at end: $(uptime | sed 's/.*load average: //')"
