#!/bin/sh
# Fails unless the objects of the AVX2 kernel build define, as external
# symbols, exactly the entry points the kernel tables call. Any other external
# symbol (above all a weak copy of an inline function of a shared header)
# would hold AVX2 instructions that the linker could pick for callers built
# for any CPU.
# Usage: avx2_symbols.sh OBJECT...   (an argument may be a ;-separated list)
set -eu

entry_points='synth::avx2_kernels::playGroup
synth::avx2_kernels::envelopeAndChorus
synth::avx2_kernels::startNoise
synth::avx2Sin
synth::avx2Exp
synth::avx2Log'

newline='
'
objects=$(printf '%s\n' "$@" | tr ';' '\n' | sed '/^$/d')
if [ -z "$objects" ]; then
  echo "no objects to check" >&2
  exit 1
fi

status=0
found=''
IFS=$newline
for object in $objects; do
  # "address type name": the name, demangled, may hold spaces.
  symbols=$(nm --defined-only -g -C "$object")
  for line in $symbols; do
    name=$(printf '%s\n' "$line" | sed -E 's/^[[:xdigit:]]* *[[:alpha:]] //; s/\(.*//')
    # clang's undefined-behaviour checks describe function types in weak
    # typeinfo objects: data, the same bytes whatever the instruction set.
    if printf '%s\n' "$line" | grep -qE '^[[:xdigit:]]* V typeinfo (name )?for '; then
      continue
    fi
    if printf '%s\n' "$entry_points" | grep -qxF -- "$name"; then
      found="$found$name$newline"
    else
      echo "$object defines $line, which is not an entry point of the AVX2 kernels" >&2
      status=1
    fi
  done
done

for entry in $entry_points; do
  if ! printf '%s' "$found" | grep -qxF -- "$entry"; then
    echo "no object defines the entry point $entry" >&2
    status=1
  fi
done
exit $status
