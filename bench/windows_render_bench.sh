#!/usr/bin/env bash
# Times one song of the Windows build under wine with the fast renderer and
# with the reference renderer, one thread each, and prints how many times
# faster the fast path is; its rendering should be at least 8 times faster.
# Both runs compose the same notes first, so the whole-song ratio is a lower
# bound of the rendering ratio. Run after
# scripts/build-windows.sh. Usage: windows_render_bench.sh [config file]
# (default: the shipped example "sketch" with a fixed seed).
set -euo pipefail
cd "$(dirname "$0")/.."
exe="$(pwd)/build-windows/cantorix.exe"
[ -f "$exe" ] || { echo "build the Windows program first: scripts/build-windows.sh" >&2; exit 1; }
config="${1:-examples/config in examples/sketch.txt}"

work="$(mktemp -d)"
export WINEDEBUG=-all
export WINEPREFIX="$work/prefix"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot --init >/dev/null 2>&1

mkdir "$work/song" "$work/song/config in"
cp "$exe" "$work/song/"
sed 's/^random seed; random$/random seed; 5; 6; 7/' "$config" >"$work/song/config in/song.txt"
printf 'audio format; raw\ndelete raw file; no\n' >>"$work/song/config in/song.txt"

seconds() {
  local start end
  start=$(date +%s.%N)
  (cd "$work/song" && CANTORIX_THREADS=1 CANTORIX_RENDER="$1" wine cantorix.exe >/dev/null) ||
    { echo "the $1 run failed" >&2; exit 1; }
  end=$(date +%s.%N)
  awk "BEGIN { print $end - $start }"
}
fast=$(seconds fast)
reference=$(seconds reference)
ratio=$(awk "BEGIN { print $reference / $fast }")
printf 'fast %.2f s, reference %.2f s: %.1f times faster\n' "$fast" "$reference" "$ratio"
