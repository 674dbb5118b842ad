#!/usr/bin/env bash
# Builds Tarvo in release mode and prints the benchmark's tables (see
# bench/README.md): first the real program's waits beside the floor, then
# the file probe's cost in a hot loop.
#   bench/run.sh [--short] [--rounds N] [--seconds S] [--entries N] [--esc N]
# The options go to tarvo_bench; PROBE_LARGEST (default 1000000) is the
# largest directory of the probe table, 0 leaves that table out, as --short
# does unless PROBE_LARGEST is given: each row of the table waits 2.1 s for
# the file system's coarse stamps to pass, 34 s for the rows alone. Both
# make their trees in build-bench and remove them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF -DTARVO_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target tarvo_bench probe_bench >/dev/null
largest=1000000
for argument in "$@"; do
  [ "$argument" != --short ] || largest=0
done
largest=${PROBE_LARGEST:-$largest}
cd build-bench
./bench/tarvo_bench "$@"
if [ "$largest" != 0 ]; then
  echo
  ./bench/probe_bench "$largest"
fi
