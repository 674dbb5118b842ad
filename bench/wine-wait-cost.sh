#!/usr/bin/env bash
# The cost of a waiting tarvo.exe under Wine, beside a plain console wait
# (bench/console_wait.cc): each program runs in Wine's console inside tmux
# (80 x 25), and after a settling pause the wake-ups of its process (the
# change of every thread's voluntary and involuntary context switches in
# /proc) and its processor time are read over a stretch, together with
# those of the console's host (conhost.exe) and of wineserver. Everything
# runs in a Wine prefix and a tmux server of this run's own, removed at
# the end.
#   bench/wine-wait-cost.sh TARVO_EXE CONSOLE_WAIT_EXE [ROUNDS [SECONDS]]
# Both programs come from the Windows build with the benchmark:
#   cmake --preset windows -DTARVO_BENCH=ON && cmake --build build-windows -j8
#   bench/wine-wait-cost.sh build-windows/tarvo.exe build-windows/bench/console_wait.exe
set -u
tarvo=$(realpath "$1")
plain=$(realpath "$2")
rounds=${3:-3}
seconds=${4:-4}
settle=3
command -v wine >/dev/null && command -v tmux >/dev/null || { echo "wine and tmux are needed"; exit 77; }
export WINEDEBUG=-all
work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
sock="$work/tmux.sock"
finish() {
  tmux -S "$sock" kill-server 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
timeout 300 wineboot -i </dev/null >/dev/null 2>&1
cp "$tarvo" "$work/tarvo.exe"
cp "$plain" "$work/console_wait.exe"
cd "$work"

# The processes of this prefix named $1 (the kernel keeps 15 characters
# of a name).
ours() {
  local pid
  for pid in $(pgrep -f -- "$1"); do
    [ "$(cat /proc/$pid/comm 2>/dev/null)" = "${1:0:15}" ] || continue
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}
switches() { [ -n "$1" ] || { echo 0; return; }; cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s + 0}'; }
# Run time of every thread, in microseconds.
ticks() { [ -n "$1" ] || { echo 0; return; }; cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d\n", s / 1000}'; }

# One program in a fresh console: its wake-ups a second, its processor
# time in ms a second, and conhost's and wineserver's.
measure() {
  local name=$1
  shift
  tmux -S "$sock" new-session -d -s cost -x 80 -y 25 "wine ./$name $*; sleep 30"
  local pid="" i
  for i in $(seq 1 200); do
    pid=$(ours "$name" | head -1)
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "$name did not start"; tmux -S "$sock" kill-session -t cost; return; }
  sleep "$settle"
  local host server
  host=$(ours conhost.exe | head -1)
  server=$( (ours wineserver64; ours wineserver) | head -1)
  [ -n "${COST_DEBUG:-}" ] && echo "pid=$pid host=$host server=$server" >&2
  local s0 t0 hs0 ht0 ws0 wt0 s1 t1 hs1 ht1 ws1 wt1
  s0=$(switches "$pid") t0=$(ticks "$pid") hs0=$(switches "$host") ht0=$(ticks "$host")
  ws0=$(switches "$server") wt0=$(ticks "$server")
  sleep "$seconds"
  s1=$(switches "$pid") t1=$(ticks "$pid") hs1=$(switches "$host") ht1=$(ticks "$host")
  ws1=$(switches "$server") wt1=$(ticks "$server")
  awk -v n="$name $*" -v s=$((s1 - s0)) -v t=$((t1 - t0)) -v hs=$((hs1 - hs0)) -v ht=$((ht1 - ht0)) \
      -v ws=$((ws1 - ws0)) -v wt=$((wt1 - wt0)) -v d="$seconds" 'BEGIN {
    printf "| %s | %.1f | %.2f | %.1f | %.2f | %.1f | %.2f |\n", n, s / d, t / 1000 / d,
           hs / d, ht / 1000 / d, ws / d, wt / 1000 / d }'
  tmux -S "$sock" send-keys -t cost Escape
  sleep 0.5
  tmux -S "$sock" kill-session -t cost 2>/dev/null
  for i in $(seq 1 50); do
    [ -z "$(ours "$name")" ] && break
    sleep 0.1
  done
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds, ${seconds} s each after ${settle} s"
echo
echo "| program | wake-ups a second | ms a second | conhost wake-ups a second | conhost ms a second | wineserver wake-ups a second | wineserver ms a second |"
echo "|---|---|---|---|---|---|---|"
for _ in $(seq 1 "$rounds"); do
  measure console_wait.exe 60
  measure console_wait.exe 60 draw
  measure tarvo.exe /S60
done
