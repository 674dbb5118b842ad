#!/usr/bin/env bash
# Builds Tarvo and runs every test, stage by stage: the unit and end-to-end
# tests (with the examples of the README and the manual, the shell
# completion and the package check), the same suite under AddressSanitizer
# and UndefinedBehaviorSanitizer, the cross-built Windows program under Wine
# (skipped where Wine cannot run), and the fuzzers for a bounded time
# (TARVO_FUZZ_SECONDS each, default 60). Installs the Debian packages it
# needs when they are missing (as root, or through sudo).
#
# Every stage runs, also after one has failed. Each says when it starts, a
# quiet one says every 10 s that it still runs, and the run ends with one
# line per stage and the last line "N passed, N failed" over the stages;
# the exit status is 1 when any stage failed.
#
# The builds go to folders of their own (build-dev, build-sanitize,
# build-windows, build-fuzz), never to build/, which the README's build and
# install commands use.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source_dir=$PWD

mapfile -t packages < <(grep -v '^#' tests/debian-packages.txt)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update || exit 1
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" ||
    exit 1
fi

jobs=$(nproc)
fuzz_seconds=${TARVO_FUZZ_SECONDS:-60}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
summary=()
stages_passed=0
stages_failed=0

# show_new: shows what the stage's log gained since the last look (run_stage's
# log and size); fails when it gained nothing.
show_new() {
  now_size=$(stat -c %s "$log")
  ((now_size > size)) || return 1
  tail -c +$((size + 1)) "$log" | head -c $((now_size - size))
  size=$now_size
}

# run_stage NAME COMMAND...: runs the command with its output shown as it
# comes, says every 10 s that it still runs while it prints nothing, and
# adds a line to the summary: passed or failed, the time taken, and the
# last line of the command's output that counts tests.
run_stage() {
  local name=$1
  shift
  local log="$logs/stage-$((${#summary[@]} + 1)).log"
  local start=$SECONDS quiet_since=$SECONDS size=0 now_size
  echo
  echo "== stage: $name"
  "$@" >"$log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if show_new; then
      quiet_since=$SECONDS
    elif ((SECONDS - quiet_since >= 10)); then
      echo "-- $name: still running, $((SECONDS - start)) s"
      quiet_since=$SECONDS
    fi
  done
  wait "$pid"
  local rc=$?
  show_new
  [ -z "$(tail -c 1 "$log")" ] || echo  # the output's last line ended
  local counted
  counted=$(grep -E 'tests passed|[0-9]+ passed, [0-9]+ failed|executions, no finding' "$log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    stages_passed=$((stages_passed + 1))
    summary+=("passed  $name ($((SECONDS - start)) s)${counted:+: $counted}")
  else
    stages_failed=$((stages_failed + 1))
    summary+=("FAILED  $name ($((SECONDS - start)) s, exit status $rc)${counted:+: $counted}")
  fi
  echo "== $name: $([ "$rc" -eq 0 ] && echo passed || echo FAILED)"
}

# preset_tests PRESET [CONFIGURE-OPTIONS...]: configures and builds the
# preset's tree (CMakePresets.json), then runs its tests, as a developer
# does with the same preset.
preset_tests() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset" -j "$jobs"
}

# The Windows tests each boot a Wine prefix of their own: one at a time.
windows_build() {
  cmake --preset windows -DTARVO_TESTS=ON >/dev/null &&
    cmake --build --preset windows -j "$jobs" &&
    ctest --preset windows
}

# fuzz NAME SEEDS: one libFuzzer target for the bounded time, from a fresh
# corpus and the seeds kept in tests/fuzz/corpus.
fuzz() {
  local name=$1 seeds=$2 corpus log rc
  cmake --preset fuzz >/dev/null &&
    cmake --build --preset fuzz -j "$jobs" --target "fuzz_$name" || return 1
  corpus=$(mktemp -d)
  log=$(mktemp)
  ./build-fuzz/tests/fuzz/fuzz_"$name" -max_total_time="$fuzz_seconds" -max_len=8192 \
    -print_final_stats=1 "$corpus" "tests/fuzz/corpus/$seeds" >"$log" 2>&1 &
  local pid=$!
  # libFuzzer is silent between its findings of new paths: show its pulse.
  while kill -0 "$pid" 2>/dev/null; do
    sleep 5
    grep -E '^#[0-9]+' "$log" | tail -n 1
  done
  wait "$pid"
  rc=$?
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log"
  else
    echo "fuzz_$name: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions, no finding"
  fi
  rm -rf "$corpus" "$log"
  return "$rc"
}

echo "== from $source_dir (a path of ${#source_dir} characters)"
run_stage "unit and end-to-end tests" preset_tests dev
run_stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer" preset_tests sanitize
run_stage "the Windows build under Wine" windows_build
run_stage "fuzzer command_tail, ${fuzz_seconds} s" fuzz command_tail tail
run_stage "fuzzer key_decoder, ${fuzz_seconds} s" fuzz key_decoder keys

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
echo "$stages_passed passed, $stages_failed failed"
[ "$stages_failed" -eq 0 ]
