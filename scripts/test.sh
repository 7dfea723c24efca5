#!/usr/bin/env bash
# Installs what is missing, builds everything (program, tests, benchmarks) and runs the
# whole test suite, the format check included.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default
cmake --build --preset default
ctest --preset default
