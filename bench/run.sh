#!/usr/bin/env bash
# Builds Tarvo in release mode and prints the benchmark's tables (see
# bench/README.md): first the real program's waits beside the floor, then
# the file probe's cost in a hot loop.
#   bench/run.sh [--short] [--rounds N] [--seconds S] [--entries N] [--esc N]
# The options go to tarvo_bench; PROBE_LARGEST (default 1000000) is the
# largest directory of the probe table, 0 leaves that table out. Both make
# their trees in build-bench and remove them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF -DTARVO_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target tarvo_bench probe_bench >/dev/null
cd build-bench
./bench/tarvo_bench "$@"
if [ "${PROBE_LARGEST:-1000000}" != 0 ]; then
  echo
  ./bench/probe_bench "${PROBE_LARGEST:-1000000}"
fi
