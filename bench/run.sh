#!/usr/bin/env bash
# Builds Tarvo in release mode and prints the benchmark table:
#   bench/run.sh [seconds of the wait] [runs of the Esc test]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF -DTARVO_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target tarvo_bench >/dev/null
./build-bench/bench/tarvo_bench "${1:-10}" "${2:-20}"
