#!/usr/bin/env bash
# Installs the Debian packages the build, the tests or the example run need,
# only those that are missing. Usage:
# install-deps.sh build|test|run|fuzz|cluster|windows|windows-test
set -euo pipefail

build_pkgs=(cmake g++ make)
# The example test checks the converted songs with sox and ffmpeg's loudness meter;
# the song outputs are checked against libebur128, read back with mido, played
# with fluidsynth and a General MIDI sound font, and their page opened in chromium.
test_pkgs=(libgtest-dev libbenchmark-dev sox libsox-fmt-all ffmpeg libebur128-dev python3-mido
           fluidsynth fluid-soundfont-gm chromium)
# sox with its FLAC, Ogg Vorbis and MP3 handlers converts the songs.
run_pkgs=(sox libsox-fmt-all)
fuzz_pkgs=(clang libclang-rt-14-dev)
# The cluster test runs a one-node Slurm cluster (authenticated by munge) and
# GNU parallel over shards of a batch.
cluster_pkgs=(slurm-wlm munge parallel)
# The Windows program is cross-built with mingw-w64; its tests are built
# with GoogleTest from Debian's sources and run under wine.
windows_pkgs=(cmake make g++-mingw-w64-x86-64-posix)
windows_test_pkgs=("${windows_pkgs[@]}" googletest wine wine64)

case "${1:-build}" in
  build) wanted=("${build_pkgs[@]}") ;;
  test) wanted=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
  run) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
  fuzz) wanted=("${build_pkgs[@]}" "${fuzz_pkgs[@]}") ;;
  cluster) wanted=("${build_pkgs[@]}" "${cluster_pkgs[@]}") ;;
  windows) wanted=("${windows_pkgs[@]}") ;;
  windows-test) wanted=("${windows_test_pkgs[@]}") ;;
  *) echo "usage: $0 build|test|run|fuzz|cluster|windows|windows-test" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "missing packages (${missing[*]}) and no way to become root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq "${missing[@]}"
