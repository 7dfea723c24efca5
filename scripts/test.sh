#!/usr/bin/env bash
# Installs what is missing, builds everything (program, tests, benchmarks) and runs the
# whole test suite, the format check included; then runs each fuzz target for 30 seconds,
# so that a target that no longer holds fails too, the whole suite again built with
# AddressSanitizer and UBSan, and the tests that start threads of ours (label "threads")
# built with ThreadSanitizer. Stops at the first failure.
#   scripts/test.sh --quick   only the build and the suite
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac

bash scripts/setup.sh
# A file that has not changed since a build with the same flags is not compiled again.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi
# Tests wait on conditions, not on time, and pass beside busy neighbours: two at once.
cmake --preset default
cmake --build --preset default
ctest --preset default -j2
if [ "$quick" -eq 0 ]; then
  bash scripts/fuzz.sh 30
  # The sanitizer trees leave the benchmarks and the tools out; the ThreadSanitizer tree
  # builds only the tests that start threads.
  cmake --preset asan
  cmake --build --preset asan
  ctest --preset asan -j2
  cmake --preset tsan
  cmake --build --preset tsan
  ctest --preset tsan -j2 -L threads
fi
