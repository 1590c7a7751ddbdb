#!/bin/sh
# Fails unless the objects of one kernel build for a newer CPU define, as
# external symbols, exactly the entry points the kernel tables call. Any other
# external symbol (above all a weak copy of an inline function of a shared
# header) would hold instructions of that CPU that the linker could pick for
# callers built for any CPU.
# Usage: kernel_symbols.sh NAMESPACE OBJECT...   (NAMESPACE: avx2_kernels or
# avx512_kernels; an object argument may be a ;-separated list)
set -eu

build=$1
shift
entry_points="synth::$build::playGroup
synth::$build::envelopeAndChorus
synth::$build::startNoise
synth::$build::sin
synth::$build::exp
synth::$build::log
synth::$build::quickSin
synth::$build::quickExp
synth::$build::quickPow"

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
      echo "$object defines $line, which is not an entry point of $build" >&2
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
