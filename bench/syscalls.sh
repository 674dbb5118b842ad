#!/usr/bin/env bash
# The system calls a plain wait makes in a steady second: those of a /S13
# wait less those of a /S3 wait, over ten, counted by strace (every thread)
# with the program in a pseudo-terminal of script(1), its output to the
# terminal, to /dev/null and to a file. A count, not a time: the machine's
# load does not change it. With --most N, exits 1 when a setting makes more
# than N a second (the test Bench.SystemCallsASecond). Exits 77 without
# strace or script.
#   bench/syscalls.sh TARVO [--most N]
set -u
tarvo=$(realpath "$1")
most=${3:-}
command -v strace >/dev/null || { echo "SKIPPED: strace is not installed"; exit 77; }
command -v script >/dev/null || { echo "SKIPPED: script is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

calls() {  # seconds, where the output goes
  local out
  case "$2" in
    terminal) out="" ;;
    /dev/null) out=">/dev/null" ;;
    file) out=">'$work/out'" ;;
  esac
  script -qc "strace -f -qq -o '$work/trace' '$tarvo' /S$1 $out" /dev/null </dev/null >/dev/null
  wc -l <"$work/trace"
}

status=0
echo "| output | calls, /S3 | calls, /S13 | calls a second |"
echo "|---|---|---|---|"
for where in terminal /dev/null file; do
  short=$(calls 3 "$where")
  long=$(calls 13 "$where")
  each=$(( (long - short + 5) / 10 ))
  echo "| $where | $short | $long | $each |"
  if [ -n "$most" ] && [ "$each" -gt "$most" ]; then status=1; fi
done
exit $status
