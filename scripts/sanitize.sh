#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan and runs the whole test suite
# there. The first memory error or undefined operation ends its test with a
# report, so any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CANTORIX_JOBS:-$(nproc)}"

scripts/install-deps.sh test
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTORIX_SANITIZE=ON -DCANTORIX_TESTS=ON >/dev/null
cmake --build build-asan -j "$jobs"

# Leak checking needs ptrace, which containers often refuse; memory errors
# and undefined behaviour are what this build is for.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-asan
ctest --output-on-failure -j "$jobs"
