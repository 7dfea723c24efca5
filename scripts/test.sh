#!/usr/bin/env bash
# Installs what is missing, builds everything (program, tests, benchmarks) and runs the
# whole test suite, the format check included; then runs each fuzz target for 30 seconds,
# so that a target that no longer holds fails too, and the whole suite again built with
# AddressSanitizer and UBSan and with ThreadSanitizer. Stops at the first failure.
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
cmake --preset default
cmake --build --preset default
ctest --preset default
if [ "$quick" -eq 0 ]; then
  bash scripts/fuzz.sh 30
  for sanitizer in asan tsan; do
    cmake --preset "$sanitizer"
    cmake --build --preset "$sanitizer"
    ctest --preset "$sanitizer"
  done
fi
