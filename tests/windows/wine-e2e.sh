#!/usr/bin/env bash
# The real tarvo.exe under Wine: redirected output byte for byte, the exit
# codes, the run-time error reports, a batch file that branches on
# errorlevel, and one interactive run in Wine's console inside tmux.
# Exits 77 (skipped) when Wine cannot run programs on this machine.
set -u
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
driver=$(realpath "${2:-}" 2>/dev/null)
# A preload (built for the host) that holds tarvo.exe's look-ups of a name.
hold_shim=$(realpath "${3:-}" 2>/dev/null)
# Everything this run starts is its own: a Wine prefix, and a tmux server
# whose socket lies in the run's own folder; both go at the end, and nothing
# else is touched.
source "$here/wine-prefix.sh"
tmux_server="$work/tmux.sock"
finish() {
  tmux -S "$tmux_server" kill-server 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
mkdir -p "$work/run"
cd "$work/run" || exit 1
cp "$exe" tarvo.exe
source "$here/../support/check.sh"
source "$here/../support/expected.sh"
run() {  # stdin file, then arguments; sets out and rc
  local input=$1
  shift
  wine tarvo.exe "$@" <"$input" >out.bin 2>/dev/null
  rc=$?
  out=$(od -An -c out.bin | tr -s ' \n' ' ')
}
bytes() { printf "$1" | od -An -c | tr -s ' \n' ' '; }

head='\r\n'"$(expected Banner)"'\r\n\r\n'
blanks=$(printf '%78s' '')

# ends_at_once NAME BYTES ARGUMENTS...: a run on empty input that ends with
# 0 before the countdown, its output byte for byte.
ends_at_once() {
  local name=$1 want=$2
  shift 2
  run /dev/null "$@"
  check "$name: exit code" 0 "$rc"
  check "$name: bytes" "$(bytes "$want")" "$out"
}
ends_at_once usage "${head}$(expected_usage '\r\n')"
ends_at_once "error line" "${head}$(expected BadOption)\r\n\r\n" /S10 /X
ends_at_once overflow "${head}\r\n$(expected_report Overflow AtIntegerRange)\r\n" /S40000
ends_at_once "type mismatch" "${head}\r\n$(expected_report TypeMismatch AtTypeMark)\r\n" /S1.5%
run /dev/null /S30
check "empty input ends at the first poll" "$(bytes "$head")" "$out"

# A quiet pipe: the wait runs out.
sleep 5 | wine tarvo.exe /S1 /FNONE >out.bin 2>/dev/null
rc=$?
out=$(od -An -c out.bin | tr -s ' \n' ' ')
status() { printf '%s\\r\\n%s' "$blanks" "$(expected_status NONE "$1")"; }
plain=$(bytes "${head}$(status 1)\r\n$(status 0)\r\n\r\n")
straddled=$(bytes "${head}$(status 1)\r\n$(status 0)\r\n$(status -1)\r\n\r\n")
# Started on the half of an odd second, the count ends at 1.
short=$(bytes "${head}$(status 1)\r\n\r\n")
check "time out: exit code" 0 "$rc"
[ "$out" == "$straddled" ] || [ "$out" == "$short" ] && out=$plain
check "time out: bytes" "$plain" "$out"

printf '\033' >esc.txt
run esc.txt /S30
check "Esc byte on redirected input: exit code" 1 "$rc"
: | wine tarvo.exe /S30 >out.bin 2>/dev/null
check "an empty pipe ends at the first poll" "$(bytes "$head")" "$(od -An -c out.bin | tr -s ' \n' ' ')"
echo x >Ready.Flg
sleep 5 | wine tarvo.exe /S30 /FREADY.FLG >/dev/null 2>&1
check "watched file exists: exit code" 2 "$?"
# A name outside the ANSI code page, typed in another case, and a path
# longer than the classic 260 characters.
echo x >"Käse中.flg"
sleep 5 | wine tarvo.exe /S30 "/fkäse中.flg" >/dev/null 2>&1
check "a name outside the ANSI code page is found: exit code" 2 "$?"
deep=$(printf 'level%02d/' $(seq 1 40))
mkdir -p "$deep"
echo x >"${deep}Ready.Flg"
sleep 5 | wine tarvo.exe /S30 "/F${deep//\//\\}ready.flg" >/dev/null 2>&1
check "a path longer than 260 characters is found: exit code" 2 "$?"
# The same long path as a device path (\\.\), which is no share.
device="\\\\.\\$(winepath -w "$PWD" 2>/dev/null)\\${deep//\//\\}"
sleep 5 | wine tarvo.exe /S30 "/F${device}ready.flg" >/dev/null 2>&1
check "a long device path (\\.\) is found: exit code" 2 "$?"
# A device name as the last part is read as Windows reads any name: the
# batch idiom "if exist C:\windows\NUL" is there, a CON in a folder that
# does not exist is not.
sleep 5 | wine tarvo.exe /S30 '/FC:\windows\NUL' >/dev/null 2>&1
check "a folder's NUL (if exist dir\NUL) is found: exit code" 2 "$?"
sleep 4 | wine tarvo.exe /S1 '/FC:\nonexistent\con.flg' >/dev/null 2>&1
check "a CON in a folder that does not exist is not found: exit code" 0 "$?"
run /dev/null /S30 /FQ:\\X.FLG
check "a drive that does not exist is not found" "$(bytes "$head")" "$out"

# The forms the README and the manual give for other shells and launchers:
# Git Bash's -S5 and -F, PowerShell's '/S&H1E' as it reaches the program,
# and a launcher's NUL input, which ends the wait at once.
sleep 5 | wine tarvo.exe -S5 -FREADY.FLG >out.bin 2>/dev/null
rc=$?
check "git bash form -S5 -FREADY.FLG: exit code" 2 "$rc"
check "git bash form: counts 5 seconds" 1 "$(tr -d '\r' <out.bin | grep -c 'Create (READY.FLG) in 5 Sec(s)')"
sleep 5 | wine tarvo.exe '/S&H1E' /FREADY.FLG >out.bin 2>/dev/null
rc=$?
check "powershell form '/S&H1E': exit code" 2 "$rc"
check "powershell form: counts 30 seconds" 1 "$(tr -d '\r' <out.bin | grep -c 'Create (READY.FLG) in 30 Sec(s)')"
wine cmd /c "tarvo.exe /S30 < NUL > out.bin" </dev/null >/dev/null 2>&1
check "a NUL input ends the wait at once" "$(bytes "$head")" "$(od -An -c out.bin | tr -s ' \n' ' ')"

# A look-up that outlives its redraw (a share whose server is gone), then
# answers that the file exists: with input from a pipe of the host, which a
# thread of the program reads, the wait ends as soon as the answer comes,
# not at the next redraw. The file is created before a redraw, and released
# just after it.
if [ -n "$hold_shim" ]; then
  rm -f LATE.FLG late-release.flg out.bin
  mkfifo quiet.fifo
  exec 7<>quiet.fifo  # held open here: the input neither ends nor speaks
  LD_PRELOAD="$hold_shim" TARVO_HOLD_PROGRAM=tarvo.exe TARVO_HOLD_NAME=LATE.FLG \
    TARVO_HOLD_RELEASE="$PWD/late-release.flg" wine tarvo.exe /S20 /FLATE.FLG <quiet.fifo >out.bin 2>/dev/null &
  late=$!
  see_redraw() {  # LEFT: until the redraw that shows LEFT is written
    local shown
    shown=$(expected_status LATE.FLG "$1")
    for _ in $(seq 1 3000); do
      grep -qF "$shown" out.bin 2>/dev/null && return 0
      sleep 0.005
    done
    return 1
  }
  see_redraw 18
  under_way=$?
  touch LATE.FLG
  # A redraw with the file there, and the wait goes on: the look-up is held.
  see_redraw 17 && kill -0 "$late" 2>/dev/null
  held=$?
  touch late-release.flg
  released=$(date +%s%N)
  wait "$late"
  rc=$?
  took=$((($(date +%s%N) - released) / 1000000))
  exec 7>&-
  check "late answer, a pipe read ahead: the wait was under way" 0 "$under_way"
  check "late answer, a pipe read ahead: the look-up was held past a redraw" 0 "$held"
  check "late answer, a pipe read ahead: exit code" 2 "$rc"
  echo "  late answer, a pipe read ahead: ended $took ms after the release"
  check "late answer, a pipe read ahead: ended well before the next redraw (under 600 ms)" 1 "$((took < 600))"
  rm -f LATE.FLG late-release.flg quiet.fifo
  # A look-up that never answers while Esc ends the wait: the end does not
  # wait for the worker.
  mkfifo quiet.fifo
  exec 7<>quiet.fifo
  touch LATE.FLG
  LD_PRELOAD="$hold_shim" TARVO_HOLD_PROGRAM=tarvo.exe TARVO_HOLD_NAME=LATE.FLG \
    TARVO_HOLD_RELEASE="$PWD/never.flg" wine tarvo.exe /S20 /FLATE.FLG <quiet.fifo >out.bin 2>/dev/null &
  late=$!
  see_redraw 18
  under_way=$?
  printf '\033' >&7
  pressed=$(date +%s%N)
  wait "$late"
  rc=$?
  took=$((($(date +%s%N) - pressed) / 1000000))
  exec 7>&-
  check "a look-up held at the end: the wait was under way" 0 "$under_way"
  check "a look-up held at the end: Esc ends with 1" 1 "$rc"
  echo "  a look-up held at the end: ended $took ms after Esc"
  check "a look-up held at the end: the end does not wait for it (under 2000 ms)" 1 "$((took < 2000))"
  rm -f LATE.FLG quiet.fifo
else
  echo "skipped: a late look-up answer (no look-up holder built)"
fi

cat >test.bat <<'BATCH'
@echo off
tarvo.exe /S1 > NUL
if errorlevel 2 goto file1
if errorlevel 1 goto esc1
echo 1: time
goto two
:file1
echo 1: file
goto two
:esc1
echo 1: esc
:two
tarvo.exe /S30 < esc.txt > NUL
if errorlevel 2 goto file2
if errorlevel 1 goto esc2
echo 2: time
goto three
:file2
echo 2: file
goto three
:esc2
echo 2: esc
:three
tarvo.exe /S30 /FREADY.FLG > NUL
if errorlevel 2 goto file3
if errorlevel 1 goto esc3
echo 3: time
goto end
:file3
echo 3: file
goto end
:esc3
echo 3: esc
:end
BATCH
sed -i 's/$/\r/' test.bat
batch=$(sleep 8 | wine cmd /c test.bat 2>/dev/null | tr -d '\r')
check "batch file branches on errorlevel" "$(printf '1: time\n2: esc\n3: file')" "$batch"

# The everyday forms of a batch file that calls a program beside it or in a
# folder with a blank: the program's name ends where Windows ends it.
mkdir -p "my dir"
cp tarvo.exe "my dir/tarvo.exe"
printf '@"%%~dp0"tarvo.exe /S1 > "%%~dp0out1.txt"\r\n' > "my dir/beside.bat"
printf '@"%s"\\tarvo.exe /S1 > out2.txt\r\n' "$(winepath -w "$PWD/my dir" 2>/dev/null)" > quoted.bat
# Input that ends ends the wait: it stays open past a slow start of Wine.
sleep 8 | wine cmd /c "my dir\\beside.bat" >/dev/null 2>&1
sleep 8 | wine cmd /c quoted.bat >/dev/null 2>&1
for form in "my dir/out1.txt" out2.txt; do
  text=$(tr -d '\r' < "$form" 2>/dev/null)
  # Its last count is 0 as a rule, but 1 or -1 as the wait's seconds fall.
  check "batch form writing $form: counts down" 1 "$(grep -cF "$(expected_status "" 1)" <<<"$text")"
  check "batch form writing $form: no error line" 0 "$(grep -cF "$(expected BadOption)" <<<"$text")"
done

if command -v tmux >/dev/null; then
  rm -f rc.txt
  tmux -S "$tmux_server" new-session -d -s tarvo-wine -x 80 -y 25 \
    "cd '$work/run' && WINEDEBUG=-all wine tarvo.exe /S60; echo \$? > rc.txt; sleep 60"
  for _ in $(seq 1 120); do
    tmux -S "$tmux_server" capture-pane -p -t tarvo-wine | grep -q 'Sec(s)' && break
    sleep 0.5
  done
  sleep 2.5  # a few redraws
  screen=$(tmux -S "$tmux_server" capture-pane -p -t tarvo-wine)
  check "console: one status line, in place" 1 "$(grep -c 'Sec(s)' <<<"$screen")"
  check "console: status line after the banner's empty line" "$(expected StatusStart)$(expected StatusIn)" \
    "$(sed -n 4p <<<"$screen" | cut -c1-27)"
  # Wine's console holds a lone Esc until the next byte: the second Esc
  # lets the first through.
  tmux -S "$tmux_server" send-keys -t tarvo-wine Escape Escape
  for _ in $(seq 1 40); do
    [ -s rc.txt ] && break
    sleep 0.25
  done
  check "console: Esc ends with 1" 1 "$(cat rc.txt 2>/dev/null)"
  if [ -n "$driver" ]; then
    # The console driver in a console of its own, in the same tmux server.
    cp "$driver" console-driver.exe
    # Its look-ups of LATE.FLG held in tarvo.exe alone, until released.
    holder=""
    [ -n "$hold_shim" ] && holder="LD_PRELOAD='$hold_shim' TARVO_HOLD_PROGRAM=tarvo.exe TARVO_HOLD_NAME=LATE.FLG \
      TARVO_HOLD_RELEASE='$work/run/late-release.flg'"
    tmux -S "$tmux_server" new-session -d -s tarvo-driver -x 80 -y 25 \
      "cd '$work/run' && $holder WINEDEBUG=-all wine console-driver.exe tarvo.exe driver.txt; echo \$? > driver-rc.txt; sleep 60"
    # About 90 s on a quiet machine; a loaded one may take twice that.
    for _ in $(seq 1 1200); do
      [ -s driver-rc.txt ] && break
      sleep 0.25
    done
    tr -d '\r' < driver.txt | sed 's/^/  driver: /'
    check "console driver: no failure" 0 "$(cat driver-rc.txt 2>/dev/null)"
  fi
else
  echo "skipped: the interactive run and the console driver (no tmux)"
fi

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
