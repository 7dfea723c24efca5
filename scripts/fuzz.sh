#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time (seconds, default 60),
# seeded with the test suite's files. Fails on a crash or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/fuzz
mkdir -p build/fuzz/corpus/npy build/fuzz/corpus/csv
cp tests/npy/*.npy build/fuzz/corpus/npy/
cp confs/*.csv build/fuzz/corpus/csv/
build/fuzz/fuzz_npy -max_total_time="$seconds" -max_len=4096 build/fuzz/corpus/npy
build/fuzz/fuzz_csvtable -max_total_time="$seconds" -max_len=4096 build/fuzz/corpus/csv
