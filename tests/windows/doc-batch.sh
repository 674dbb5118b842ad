#!/usr/bin/env bash
# The batch file examples of README.md and doc/tarvo.1, taken from the
# documents and run by Wine's cmd with tarvo.exe beside them, in a Wine
# prefix and a folder of this run's own: each branch on errorlevel is
# reached. The manual's example is a fragment: the test adds the labels it
# jumps to, and an @echo off. Exits 77 (skipped) when Wine cannot run
# programs here.
# Arguments: tarvo.exe, the source tree.
set -u
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
source_dir=$(cd "$2" && pwd)
source "$here/wine-prefix.sh"
source "$here/../support/check.sh"
mkdir -p "$work/run"
cd "$work/run" || exit 1
cp "$exe" tarvo.exe
printf '\033' >esc.txt

awk '/^```bat/ { inside = 1; next } /^```/ { inside = 0 } inside' "$source_dir/README.md" >readme.bat
# The manual's block that starts the wait for READY.FLG, after an @echo off
# of the test's own.
echo "@echo off" >man.bat
awk '/^\.EE/ { inside = 0 } inside && (n || /^tarvo \/S30 \/FREADY.FLG/) { n++; print } /^\.EX/ { inside = 1; if (n) exit }' \
  "$source_dir/doc/tarvo.1" >>man.bat
check "the README has its batch file" 1 "$(grep -c '^if errorlevel 2 goto ready' readme.bat)"
check "the manual has its batch file" 1 "$(grep -c '^if errorlevel 2 goto ready' man.bat)"
printf 'goto end\n:ready\necho ready\ngoto end\n:skipped\necho skipped\n:end\n' >>man.bat

# run_batch FILE INPUT: runs it as cmd does, the input on tarvo's standard
# input, and prints what it echoed. Without an input, a pipe that stays
# quiet however long Wine takes to start, closed and its writer ended after.
run_batch() {
  sed 's/$/\r/' "$1" >run.bat
  local sleeper=
  if [ -n "$2" ]; then
    exec 3<"$2"
  else
    exec 3< <(exec sleep 300)
    sleeper=$!
  fi
  wine cmd /c run.bat <&3 2>/dev/null | tr -d '\r' | grep -v 'Sec(s)\|Tarvo V\|^ *$'
  exec 3<&-
  [ -z "$sleeper" ] || kill "$sleeper" 2>/dev/null
}
: >REPORT.DON
check "README batch file: the report is ready" "The report is ready." "$(run_batch readme.bat "")"
rm REPORT.DON
check "README batch file: Esc skips" "Skipped by the user." "$(run_batch readme.bat esc.txt)"
sed -i 's|/M2 |/S1 |' readme.bat
check "README batch file: gave up" "Gave up waiting." "$(run_batch readme.bat "")"
: >READY.FLG
check "manual batch file: ready" "ready" "$(run_batch man.bat "")"
rm READY.FLG
check "manual batch file: skipped" "skipped" "$(run_batch man.bat esc.txt)"
sed -i 's|/S30 |/S1 |' man.bat
check "manual batch file: timed out" "timed out" "$(run_batch man.bat "")"

echo "batch examples: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
