#!/usr/bin/env bash
# Builds Tarvo in release mode and prints the benchmark tables:
#   bench/run.sh [seconds of the wait] [runs of the Esc test] [largest directory of the probe table]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF -DTARVO_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target tarvo_bench probe_bench >/dev/null
./build-bench/bench/tarvo_bench "${1:-10}" "${2:-20}"
echo
./build-bench/bench/probe_bench "${3:-1000000}"
