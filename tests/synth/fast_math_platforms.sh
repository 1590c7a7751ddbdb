#!/bin/sh
# Builds tests/synth/fast_math_digest_main.cc for the baseline x86-64 CPU,
# AVX2 and AVX-512 with g++ and clang, and for Windows with mingw-w64 (run
# under wine), and fails unless every build that runs here prints the same
# digest. Needs clang++, x86_64-w64-mingw32-g++-posix and wine for the full
# table (scripts/install-deps.sh fuzz and windows); missing ones are skipped
# with a line saying so.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source_file="$root/tests/synth/fast_math_digest_main.cc"
common="-std=c++20 -O3 -ffp-contract=off -fno-trapping-math -I$root/src"
avx2="-mavx2 -mfma"
avx512="-mavx2 -mfma -mavx512f -mavx512dq -mavx512vl -mavx512bw -mprefer-vector-width=512"
has_avx512=no
grep -q avx512bw /proc/cpuinfo 2>/dev/null && has_avx512=yes

digests=''
run() {  # name command...
  name=$1
  shift
  digest=$("$@" | tr -d '\r')  # a Windows program ends its lines with CR LF
  echo "$name: $digest"
  digests="$digests$digest
"
}

for compiler in g++ clang++; do
  if ! command -v "$compiler" >/dev/null; then echo "$compiler: not installed, skipped"; continue; fi
  for level in baseline avx2 avx512; do
    case $level in baseline) flags='' ;; avx2) flags=$avx2 ;; avx512) flags=$avx512 ;; esac
    [ "$level" = avx512 ] && [ "$has_avx512" = no ] && { echo "$compiler $level: this CPU lacks it, skipped"; continue; }
    # shellcheck disable=SC2086
    "$compiler" $common $flags "$source_file" -o "$work/$compiler-$level"
    run "$compiler $level" "$work/$compiler-$level"
  done
done

mingw=x86_64-w64-mingw32-g++-posix
if command -v "$mingw" >/dev/null && command -v wine >/dev/null; then
  for level in baseline avx2 avx512; do
    [ "$level" = avx512 ] && [ "$has_avx512" = no ] && continue
    case $level in
      baseline) flags='' ;;
      avx2) flags="$avx2 -Wa,-muse-unaligned-vector-move" ;;
      avx512) flags="$avx512 -Wa,-muse-unaligned-vector-move" ;;
    esac
    # shellcheck disable=SC2086
    "$mingw" $common $flags -static "$source_file" -o "$work/windows-$level.exe"
    run "windows $level (wine)" env WINEDEBUG=-all wine "$work/windows-$level.exe"
  done
else
  echo "mingw-w64 or wine: not installed, Windows skipped"
fi

count=$(printf '%s' "$digests" | sort -u | grep -c .)
if [ "$count" -ne 1 ]; then
  echo "the builds disagree" >&2
  exit 1
fi
echo "every build gives the same bits"
