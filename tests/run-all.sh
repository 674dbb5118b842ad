#!/usr/bin/env bash
# Builds Tarvo and runs every test: the unit and end-to-end tests, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, the package
# check, the cross-built Windows program under Wine (skipped where Wine
# cannot run), and the fuzzers for a bounded time (TARVO_FUZZ_SECONDS each,
# default 60). Installs the Debian packages it needs when they are missing
# (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ clang libclang-rt-14-dev cmake make pkg-config googletest libgtest-dev libvterm-dev
          dpkg-dev file lintian rpm g++-mingw-w64-x86-64 wine wine64 tmux procps)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
fuzz_seconds=${TARVO_FUZZ_SECONDS:-60}

echo "== tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON -DTARVO_TESTS=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E '^Package\.'

echo "== the Windows build under Wine"
cmake --preset windows -DTARVO_TESTS=ON >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows

echo "== fuzzers, ${fuzz_seconds} s each"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTARVO_FUZZ=ON -DTARVO_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_command_tail fuzz_key_decoder
fuzzed=0
for target in command_tail:tail key_decoder:keys; do
  name=${target%%:*}
  seeds=${target##*:}
  corpus=$(mktemp -d)
  log=$(mktemp)
  if ! ./build-fuzz/tests/fuzz/fuzz_"$name" -max_total_time="$fuzz_seconds" -max_len=8192 \
      -print_final_stats=1 "$corpus" "tests/fuzz/corpus/$seeds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzzers: $fuzzed passed, 1 failed"
    exit 1
  fi
  echo "fuzz_$name: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions, no finding"
  fuzzed=$((fuzzed + 1))
  rm -rf "$corpus" "$log"
done
echo "fuzzers: $fuzzed passed, 0 failed"
