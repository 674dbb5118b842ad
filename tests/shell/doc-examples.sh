#!/usr/bin/env bash
# Every example of README.md and doc/tarvo.1 run as written: each code block
# is taken from the document itself (a README block between ``` lines, a
# manual block between .EX and .EE) and run by one of the cases below, with
# the program built in this tree as `tarvo`. A block that no case runs, or a
# case whose block or claimed text is gone from the document, fails the
# test, so an example cannot change without its check.
# The claims of the scripts section and of CAVEATS are checked the same way:
# each command quoted in the text is looked up in the document and run.
# Needs tmux for the cases that need a real terminal (its server's socket
# lies in the test's own folder).
# Arguments: the program, the source tree.
set -u
here=$(cd "$(dirname "$0")" && pwd)
tarvo=$(realpath "$1")
source_dir=$(cd "$2" && pwd)
source "$here/../support/check.sh"
source "$here/../support/expected.sh"
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }

source "$here/../support/tmux-server.sh"
mkdir -p "$work/bin" "$work/blocks" "$work/run"
ln -s "$tarvo" "$work/bin/tarvo"
export PATH="$work/bin:/usr/bin:/bin"
cd "$work/run" || exit 1

# --- the documents' examples -------------------------------------------------

# Each block goes to a file of its own: blocks/readme-N or blocks/man-N.
awk -v out="$work/blocks/readme-" '
  /^```/ { if (inside) { inside = 0; close(file) } else { inside = 1; file = out (++n) } ; next }
  inside { print > file }' "$source_dir/README.md"
# The manual's blocks with the roff escapes they use written out.
awk -v out="$work/blocks/man-" '
  /^\.EE/ { inside = 0; close(file); next }
  /^\.EX/ { inside = 1; file = out (++n); next }
  inside {
    gsub(/\\-/, "-"); gsub(/\\\(aq/, "\047"); gsub(/\\\(dq/, "\""); gsub(/\\e/, "\\")
    print > file
  }' "$source_dir/doc/tarvo.1"
touch "$work/blocks-run"

# block DOC TEXT: the file of the one block of DOC (readme or man) that holds
# TEXT; the block counts as run.
block() {
  local found
  found=$(grep -lF -- "$2" "$work/blocks/$1"-* 2>/dev/null)
  if [ "$(wc -l <<<"$found")" -ne 1 ] || [ -z "$found" ]; then
    echo "FAIL: no single $1 example holds: $2" >&2
    failed=$((failed + 1))
    echo /dev/null
    return
  fi
  echo "$found" >>"$work/blocks-run"
  echo "$found"
}
# claim DOC TEXT: TEXT as it stands in the document's prose (a command quoted
# in a sentence); a claim no longer in the document fails.
claim() {
  local file=$source_dir/README.md
  [ "$1" == man ] && file=$source_dir/doc/tarvo.1
  local text=$2
  [ "$1" == man ] && text=$(sed 's/-/\\-/g; s/\x27/\\(aq/g; s/"/\\(dq/g' <<<"$2")
  if ! grep -qF -- "$text" "$file"; then
    echo "FAIL: the $1 no longer says: $2" >&2
    failed=$((failed + 1))
  fi
  echo "$2"
}
# line_of FILE TEXT: the line of the block that holds TEXT.
line_of() { grep -F -- "$2" "$1" | head -n 1; }

# Seconds since the epoch, to the millisecond; and a run's duration.
now() { date +%s.%N; }
took() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
# between LOW HIGH VALUE: 1 when LOW <= VALUE < HIGH.
between() { awk -v l="$1" -v h="$2" -v v="$3" 'BEGIN { print (v >= l && v < h) ? 1 : 0 }'; }
# after SECONDS FILE: creates the file after a while, in the background.
after() { (sleep "$1"; : >"$2") & }
banner=$(expected Banner)

# --- without a terminal -------------------------------------------------------

# The screen sample at the top of both documents: the banner and the first
# status line of a 9-second wait for READY.FLG.
for doc in readme man; do
  sample=$(block "$doc" "in 9 Sec(s) ...")
  rm -f ready.flg out.txt
  after 1.5 ready.flg
  tarvo /S9 /Fready.flg 0<&- >out.txt
  check "$doc screen sample: its status line is the first one drawn" \
    "$(line_of "$sample" 'Press')" "$(tr -d '\r' <out.txt | grep -m1 Press)"
  [ "$doc" == readme ] &&
    check "readme screen sample: the banner" "$(head -n 1 "$sample")" "$(tr -d '\r' <out.txt | sed -n 2p)"
done
wait

# The set-up commands, in a copy of the source, once as a user with sudo and
# once as root on a Debian without sudo; apt-get only notes what it is asked.
setup=$(block readme 'cmake -S . -B build && cmake --build build && ./build/tarvo /S5')
install=$(block readme 'cmake --install build')
mkdir -p "$work/fake-user" "$work/fake-root" "$work/copy" "$work/root"
printf '#!/bin/sh\necho "apt-get $*" >>%s\n' "$work/apt.log" >"$work/fake-root/apt-get"
printf '#!/bin/sh\necho sudo >>%s\nexec env DESTDIR=%s "$@"\n' "$work/apt.log" "$work/root" \
  >"$work/fake-user/sudo"
cp "$work/fake-root/apt-get" "$work/fake-user/apt-get"
chmod +x "$work"/fake-*/*
# Root's PATH without any sudo: the folders of PATH, less sudo.
mkdir -p "$work/no-sudo"
for tool in /usr/bin/* /bin/*; do
  [ "${tool##*/}" == sudo ] || ln -sf "$tool" "$work/no-sudo/${tool##*/}"
done
(cd "$source_dir" && tar --exclude='./build*' --exclude=./.git -cf - .) | (cd "$work/copy" && tar -xf -)
head -n 2 "$setup" >"$work/setup-packages.sh"
: >"$work/apt.log"
(cd "$work/copy" && PATH="$work/fake-root:$work/no-sudo" bash -e "$work/setup-packages.sh")
check "set-up as root: apt-get update and install, without sudo" \
  "$(printf 'apt-get update\napt-get install -y g++ cmake make')" "$(cat "$work/apt.log")"
: >"$work/apt.log"
(cd "$work/copy" && PATH="$work/fake-user:$PATH" bash -e "$work/setup-packages.sh")
check "set-up as a user: apt-get through sudo" \
  "$(printf 'sudo\napt-get update\nsudo\napt-get install -y g++ cmake make')" "$(cat "$work/apt.log")"
for package in g++ cmake make; do
  check "set-up: $package is a Debian package installed here" 0 "$(dpkg -s "$package" >/dev/null 2>&1; echo $?)"
done
(cd "$work/copy" && PATH="$work/fake-user:$PATH" CMAKE_BUILD_PARALLEL_LEVEL=$(nproc) \
  bash -e "$setup" </dev/null >"$work/setup.out" 2>&1)
check "set-up: builds and runs the program" 1 "$(grep -c "$banner" "$work/setup.out")"
(cd "$work/copy" && PATH="$work/fake-user:$PATH" bash -ec "sudo=sudo; $(cat "$install")" >/dev/null 2>&1)
for file in bin/tarvo share/man/man1/tarvo.1.gz share/bash-completion/completions/tarvo \
            share/zsh/site-functions/_tarvo; do
  check "install: /usr/local/$file" 1 "$([ -f "$work/root/usr/local/$file" ] && echo 1)"
done
check "install: the program is stripped" 1 "$(file "$work/root/usr/local/bin/tarvo" | grep -c ', stripped')"
check "package: build/tarvo_1.1_amd64.deb" 1 "$([ -f "$work/copy/build/tarvo_1.1_amd64.deb" ] && echo 1)"
rm -rf "$work/copy" "$work/root" "$work/no-sudo"

# The test command is the one CI runs.
tests_block=$(block readme 'bash tests/run-all.sh')
check "the test command is CI's" 1 "$(grep -cxF "$(cat "$tests_block")" "$source_dir/.ci/run")"

# The Windows build commands are the Windows stage of the test run.
windows=$(block readme 'cmake --preset windows')
check "the Windows packages are installed by the test run" 0 "$(
  for p in $(line_of "$windows" 'apt-get' | sed 's/.*-y //'); do
    grep -qx -- "$p" "$source_dir/tests/debian-packages.txt" || echo "$p"
  done | wc -l)"
for command in 'cmake --preset windows -DTARVO_TESTS=ON' 'cmake --build --preset windows' \
               'ctest --preset windows'; do
  check "the Windows build: $command" 1 "$(
    [ "$(grep -cF -- "$command" "$windows")" -ge 1 ] && grep -qF -- "$command" "$source_dir/tests/run-all.sh" &&
      echo 1)"
done
# The batch files need Windows: tests/windows/doc-batch.sh runs both under
# Wine in the Windows build's tests. The PowerShell lines are not run, since
# there is no PowerShell under Wine; the same exit codes reach cmd's
# errorlevel there.
block readme '@echo off' >/dev/null
block readme '$LASTEXITCODE' >/dev/null
block man 'if errorlevel 2 goto ready' >/dev/null

# The shell script example: the report appears, so its branch runs.
for doc in readme man; do
  script=$(block "$doc" 'gave up waiting')
  printf '#!/bin/sh\nsleep 1.5; : >report.done\n' >"$work/bin/make-report"
  cp "$work/bin/make-report" ./make-report
  chmod +x "$work/bin/make-report" ./make-report
  rm -f report.done
  check "$doc shell script: the report ready" "report ready" "$(sh "$script" 0<&- 2>&1 | grep -v Tarvo | tr -d '\r' |
    grep -v '^ *$' | grep -v Sec)"
done

# set -e ends the script on 2; the README's form takes the code.
: >ready.flg
check "set -e ends the script on 2" 2 "$(sh -ec 'tarvo /S30 /Fready.flg >/dev/null; echo after' 0<&-; echo "$?")"
printf '\033' >esc.txt
check "set -e ends the script on 1" 1 "$(sh -ec 'tarvo /S30 <esc.txt >/dev/null; echo after'; echo "$?")"
for doc in readme man; do
  if [ "$doc" == readme ]; then
    form=$(cat "$(block readme 'rc=0; tarvo /S30 /Fready.flg || rc=$?')")
  else
    form=$(claim man 'rc=0; tarvo /S30 /Fready.flg || rc=$?')
  fi
  check "$doc: set -e goes on with rc=2" "rc=2" "$(sh -ec "{ $form; } >/dev/null; echo rc=\$rc" 0<&-)"
done

# The name glued to /F; with a blank, the error line and 0 at once.
glued=$(block readme 'not /F ready.flg')
check "glued /F: the file is found" 2 "$(bash "$glued" 0<&- >/dev/null; echo $?)"
for doc in readme man; do
  apart=$(claim "$doc" '/F ready.flg')
  start=$(now)
  out=$(tarvo /S30 $apart 0<&-)
  rc=$?
  check "$doc: /F ready.flg gives the error line" 1 "$(grep -cF "$(expected BadOption)" <<<"$out")"
  check "$doc: /F ready.flg ends with 0 at once" "0 1" "$rc $(between 0 1 "$(took "$start")")"
  # Unless the name's second character is an option letter.
  out=$(tarvo /S1 $(claim "$doc" '/F of.txt') 0<&- | tr -d '\r')
  check "$doc: /F of.txt watches .TXT" 1 "$(grep -cF "$(expected_status .TXT 1)" <<<"$out")"
  out=$(tarvo $(claim "$doc" '/F ism.flg') </dev/null | tr -d '\r')
  check "$doc: /F ism.flg prints the usage" 1 "$(grep -cxF "$(expected UsageTitle)" <<<"$out")"
done
rm -f ready.flg

# Input that ends, ends the wait at once with 0; closed input waits.
ends_at_once() {  # NAME COMMAND: the command ends within a second, with 0
  local start rc
  start=$(now)
  bash -c "$2" >/dev/null 2>&1
  rc=$?
  check "$1 ends the wait at once with 0" "0 1" "$rc $(between 0 1 "$(took "$start")")"
}
ends_at_once "$(claim readme '</dev/null')" "tarvo /S30 $(claim readme '</dev/null')"
ends_at_once "$(claim readme 'echo x |')" "$(claim readme 'echo x |') tarvo /S30"
ends_at_once "xargs" "echo /Fdone | xargs tarvo /S30"
ends_at_once "nohup with input that ends" "nohup tarvo /S30 </dev/null"
ends_at_once "a service's input, /dev/null" "setsid tarvo /S30 </dev/null"
closed=$(block readme 'xargs -o')
rm -f done
after 2 done
start=$(now)
bash -c "$(line_of "$closed" 'tarvo /M5')" >/dev/null
rc=$?
check "closed input: the wait runs until the file appears" "2 1" "$rc $(between 1.9 4 "$(took "$start")")"
rm -f done

# The total's limits and the length of a wait.
first_status() { timeout 2 tarvo "$@" 0<&- | tr -d '\r' | grep -m1 Sec; }
claim readme 'at most 32767 seconds' >/dev/null
claim man 'the total is at most 32767 seconds' >/dev/null
check "/S32767 is the longest" "$(expected_status "" 32767)" "$(first_status /S32767)"
check "/M546 is 32760 seconds" "$(expected_status "" 32760)" "$(first_status /M546)"
for doc in readme man; do
  for minutes in "$(claim "$doc" '/M547')" "$(claim "$doc" '/M1092')"; do
    start=$(now)
    out=$(tarvo "$minutes" 0<&- | tr -d '\r')
    check "$doc: $minutes ends at once, no status line" "0 0 1" \
      "${PIPESTATUS[0]} $(grep -c Sec <<<"$out") $(between 0 1 "$(took "$start")")"
  done
  check "$doc: /M1093 is 44 seconds" "$(expected_status "" 44)" "$(first_status "$(claim "$doc" '/M1093')")"
done
start=$(now)
tarvo /S2 0<&- >/dev/null
check "a wait of 2 seconds lasts between 2 and 3 (and a loaded machine's second)" 1 \
  "$(between 2 4 "$(took "$start")")"

# A blank ends the option; a carriage return ends the command line; a
# script with CR LF line ends still works.
for doc in readme man; do
  claim "$doc" '"/S1 0"' >/dev/null
  check "$doc: \"/S1 0\" is the error line" 1 "$(tarvo "/S1 0" 0<&- | grep -cF "$(expected BadOption)")"
done
: >ready.flg
claim readme "tarvo \$'/S2\\r' /Fready.flg" >/dev/null
claim man "tarvo \$'/S2\\er' /Fready.flg" >/dev/null
start=$(now)
tarvo $'/S2\r' /Fready.flg 0<&- >/dev/null
rc=$?
check "a carriage return drops the /F: 2 seconds, then 0" "0 1" "$rc $(between 2 4 "$(took "$start")")"
printf 'tarvo /S30 /Fready.flg >/dev/null\r\necho "rc=$?"\r\n' >crlf.sh
check "a script with CR LF line ends still works" "rc=2" "$(sh crlf.sh 0<&- | tr -d '\r')"
rm -f ready.flg

# The usage, the error line and the reports told apart from a good command.
for doc in readme man; do
  told=$(block "$doc" 'out=$(tarvo /S30 /Fready.flg </dev/null)')
  for options in "/S30 /Fready.flg" "/S30 /X" "/S40000" "/S1.5%" "/Fready.flg" ""; do
    expected=$(printf 'bad options\nrc=1')
    [ "$options" == "/S30 /Fready.flg" ] && expected="rc=0"
    script=$(sed "s|tarvo /S30 /Fready.flg|tarvo $options|" "$told")
    check "$doc: telling apart 'tarvo $options'" "$expected" "$(sh -c "$script" 2>&1; echo "rc=$?")"
  done
done
for options in "/S30 /X" "/S40000" "/S1.5%" ""; do
  check "'tarvo $options' ends with 0" 0 "$(tarvo $options </dev/null >/dev/null; echo $?)"
done
# Its first pass draws nothing, but in the first half second of the day,
# when the clock's second is already the start's: there the one status line
# of that pass comes too.
good=$(tarvo /S30 /Fready.flg </dev/null | tr -d '\r')
[ "$good" == "$(printf '\n%s\n\n%78s\n%s' "$banner" '' "$(expected_status READY.FLG 30)")" ] &&
  good=$(printf '\n%s\n' "$banner")
check "the good command prints only the banner" "$(printf '\n%s\n' "$banner")" "$good"

# A closed output pipe does not end the wait.
for doc in readme man; do
  pipe=$(claim "$doc" 'tarvo /S30 | head -c100')
  start=$(now)
  bash -c "${pipe/\/S30//S3}" 0<&- >/dev/null
  check "$doc: a closed output pipe: the wait runs to its end" 1 "$(between 3 5 "$(took "$start")")"
done

# The log filter leaves plain lines: the banner and one line a second.
for doc in readme man; do
  filter=$(block "$doc" 'wait.log')
  rm -f wait.log done
  after 2.5 done
  bash "$filter"
  check "$doc log: no carriage return and no blank line" 0 "$(grep -c $'\r\|^ *$' wait.log)"
  check "$doc log: the banner first" "$banner" "$(head -n 1 wait.log)"
  check "$doc log: a status line a second from 300 on" \
    "$(for n in 300 299 298 297; do expected_status DONE "$n"; echo; done | head -n "$(($(wc -l <wait.log) - 1))")" \
    "$(tail -n +2 wait.log)"
done
rm -f done wait.log

# cron: no terminal, input that ends, PATH /usr/bin:/bin; the import runs
# when the file came, not when the wait ran out.
cron=$(block man '0 2 * * *')
mkdir -p "$work/srv/in"
printf '#!/bin/sh\necho imported >>%s\n' "$work/import.log" >"$work/import"
chmod +x "$work/import"
cron_line() {  # the command of the crontab line, with this test's paths
  sed -e 's/^\([^ ]* \)\{5\}//' -e "s|/usr/local/bin/tarvo|$work/bin/tarvo|" \
      -e "s|/srv/in/done|$work/srv/in/done|" -e "s|/usr/local/bin/import|$work/import|" "$cron"
}
rm -f "$work/import.log"
after 2 "$work/srv/in/done"
env -i PATH=/usr/bin:/bin setsid -w /bin/sh -c "$(cron_line)" </dev/null >"$work/cron.out" 2>&1
check "cron: the import runs when the file came" imported "$(cat "$work/import.log" 2>/dev/null)"
check "cron: nothing mailed" "" "$(cat "$work/cron.out")"
rm -f "$work/import.log" "$work/srv/in/done"
env -i PATH=/usr/bin:/bin setsid -w /bin/sh -c "$(cron_line | sed 's|/M5|/S2|')" </dev/null >/dev/null 2>&1
check "cron: no import when the wait ran out" "" "$(cat "$work/import.log" 2>/dev/null)"

# systemd: no terminal, /dev/null in, the output to the journal.
unit=$(block man 'ExecStartPre=')
pre=$(line_of "$unit" 'ExecStartPre=' | sed -e 's/^ExecStartPre=//' -e "s|/usr/local/bin/tarvo|$work/bin/tarvo|" \
        -e "s|/mnt/data/ready|$work/srv/ready|")
after 2 "$work/srv/ready"
setsid -w bash -c "$pre" </dev/null >"$work/journal" 2>&1
check "systemd: the start goes on when the file came" 0 "$?"
check "systemd: nothing in the journal" "" "$(cat "$work/journal")"
rm -f "$work/srv/ready"
setsid -w bash -c "${pre/\/M1//S2}" </dev/null >/dev/null 2>&1
check "systemd: the start fails when the wait ran out" 1 "$?"
wait

# --- in a terminal ------------------------------------------------------------

tty_modes() { stty -g <"$tty"; }
last_rc() { screen | grep -o 'rc=[0-9]*' | tail -n 1; }
# run_typed COMMAND: clears the screen, types the command and waits for the
# first status line.
run_typed() {
  t send-keys -t shell C-c
  t send-keys -t shell "clear; $1" Enter
  wait_for 'Sec(s)' 60
}
esc_then_status() {
  sleep 0.5
  t send-keys -t shell Escape
  sleep 0.5
  t send-keys -t shell 'echo "rc=$?"' Enter
  wait_for 'rc=' 60
}
t -f /dev/null new-session -d -s shell -x 80 -y 25 -c "$work/run" \
  "env -i PATH=$PATH HOME=$work/run TERM=screen LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile -i"
tty=$(t display -p -t shell '#{pane_tty}')
wait_for '$' 50 || echo "FAIL: no shell prompt"
found=$(tty_modes)

# The example script's Esc branch.
for doc in readme man; do
  printf '#!/bin/sh\n' >"$work/bin/make-report"
  cp "$work/bin/make-report" ./make-report
  cp "$(block "$doc" 'gave up waiting')" script.sh
  rm -f report.done
  run_typed "sh script.sh"
  sleep 1
  t send-keys -t shell Escape
  wait_for 'skipped' 50
  check "$doc shell script: Esc skips" 1 "$(screen | grep -c '^skipped')"
done

# xargs -o gives the terminal: the countdown in place, Esc read, 123.
run_typed "$(line_of "$closed" 'xargs -o')"
sleep 1.5
check "xargs -o: one status line, in place" 1 "$(screen | grep -c 'Sec(s)')"
esc_then_status
check "xargs -o: Esc, reported by xargs as 123" "rc=123" "$(last_rc)"
claim readme '(xargs reports a code of 1 to 125 as' >/dev/null

# nohup at a terminal: input taken away, the wait runs to its end.
t send-keys -t shell "clear; nohup tarvo /S2 >/dev/null 2>&1; echo rc=\$?" Enter
start=$(now)
wait_for 'rc=' 60
check "nohup at a terminal: the wait runs to its end" "rc=0 1" "$(last_rc) $(between 2 5 "$(took "$start")")"

# timeout in a script: a background job, Esc not read; --foreground: in place.
run_typed "bash -c 'timeout 4 tarvo /S30; echo rc=\$?'"
sleep 2.5
check "timeout in a script: the status lines as a stream" 1 "$([ "$(screen | grep -c 'Sec(s)')" -ge 2 ] && echo 1)"
t send-keys -t shell Escape
wait_for 'rc=' 60
check "timeout in a script: Esc not read, timed out" "rc=124" "$(last_rc)"
check "timeout in a script: the terminal as found" "$found" "$(tty_modes)"
foreground=$(line_of "$(block readme 'timeout --foreground')" 'timeout')
run_typed "bash -c '$foreground; echo rc=\$?'"
sleep 2.5
check "timeout --foreground: one status line, in place" 1 "$(screen | grep -c 'Sec(s)')"
t send-keys -t shell Escape
wait_for 'rc=' 60
check "timeout --foreground: Esc ends with 1" "rc=1" "$(last_rc)"
claim man 'timeout --foreground' >/dev/null

# After kill -KILL the cursor stays hidden; tput cnorm brings it back.
for doc in readme man; do
  run_typed "tarvo /S30"
  sleep 0.5
  kill -KILL "$(pgrep -P "$(t display -p -t shell '#{pane_pid}')")"
  sleep 1
  check "$doc: after kill -KILL the cursor is hidden" 0 "$(t display -p -t shell '#{cursor_flag}')"
  t send-keys -t shell "$(claim "$doc" 'tput cnorm')" Enter
  sleep 1
  check "$doc: tput cnorm shows it" 1 "$(t display -p -t shell '#{cursor_flag}')"
done

# tarvo /S2 | less: raw after q, as the next command finds the terminal,
# when less started after Tarvo took the terminal (a race: a few tries);
# stty sane, ended with Ctrl-J, mends it.
# typed_modes: the terminal's modes as a command typed at the prompt finds them.
typed_modes() {
  rm -f modes.txt
  t send-keys -t shell "stty -a >modes.txt" C-j
  for _ in $(seq 1 30); do
    [ -s modes.txt ] && break
    sleep 0.1
  done
  grep -o -- '-\?icanon' modes.txt
}
if command -v less >/dev/null; then
  for doc in readme man; do
    check "$doc: before less the terminal is cooked" icanon "$(typed_modes)"
    for _ in 1 2 3 4 5; do
      t send-keys -t shell "clear; $(claim "$doc" 'tarvo /S2 | less')" Enter
      sleep 4.5
      t send-keys -t shell q
      sleep 1
      modes=$(typed_modes)
      [ "$modes" == -icanon ] && break
    done
    check "$doc: after less the terminal can be raw" -icanon "$modes"
    t send-keys -t shell "$(claim "$doc" 'stty sane')" C-j
    sleep 1
    check "$doc: stty sane mends it" icanon "$(typed_modes)"
  done
else
  echo "FAIL: less is not installed"
  failed=$((failed + 1))
fi

# Killed under a parent that is not an interactive shell, it leaves the
# terminal raw too: stty sane; tput cnorm mends both, and so does reset.
# The terminal is raw meanwhile: each line is ended with Ctrl-J. Both
# documents say the same, so each mend runs once: the README's kill is
# mended with stty sane; tput cnorm, the manual's with reset.
for doc in readme man; do
  killed=$(claim "$doc" 'timeout --foreground -s KILL 3 tarvo /S30')
  mends=("$(claim "$doc" 'stty sane; tput cnorm')" "$(claim "$doc" 'reset')")
  for mend in "${mends[@]:$([ "$doc" == readme ] && echo 0 || echo 1):1}"; do
    # The quotes keep the typed line from showing what the wait looks for.
    t send-keys -t shell "clear; $killed; echo end''ed=\$?" C-j
    wait_for 'ended=' 150
    check "$doc: killed under timeout" ended=137 "$(screen | grep -o 'ended=[0-9]*' | tail -n 1)"
    check "$doc: killed under timeout: the cursor is hidden" 0 "$(t display -p -t shell '#{cursor_flag}')"
    check "$doc: killed under timeout: the terminal is raw" -icanon "$(typed_modes)"
    t send-keys -t shell "$mend" C-j
    sleep 2
    check "$doc: $mend shows the cursor" 1 "$(t display -p -t shell '#{cursor_flag}')"
    check "$doc: $mend gives the modes back" icanon "$(typed_modes)"
  done
done
t send-keys -t shell "stty $found" Enter
sleep 0.5

# ENVIRONMENT: TERM=dumb is a stream; the locale says how a name beyond
# ASCII shows.
run_typed "TERM=dumb tarvo /S30"
sleep 2.5
check "TERM=dumb: a stream of lines" 1 "$([ "$(screen | grep -c 'Sec(s)')" -ge 2 ] && echo 1)"
check "TERM=dumb: no control sequence (no hidden cursor)" 1 "$(t display -p -t shell '#{cursor_flag}')"
esc_then_status
check "TERM=dumb: Esc ends with 1" "rc=1" "$(last_rc)"
for locale in C.UTF-8:'K\xc3\xa4 SE' C:'K??SE'; do
  run_typed "LC_ALL= LC_CTYPE=${locale%%:*} LANG=C tarvo /S30 /Fkäse"
  check "LC_CTYPE=${locale%%:*}: the name shows as $(printf "${locale#*:}")" 1 \
    "$(screen | grep -cF "($(printf "${locale#*:}"))")"
  esc_then_status
done
tarvo /S1 /Fkäse 0<&- >out.txt
check "redirected output carries the name's bytes" 1 "$(grep -q 'Create (KäSE)' out.txt && echo 1)"
claim man 'No other variable and no file of settings is read.' >/dev/null

# FILES: with the output redirected the terminal shows nothing, its cursor
# is hidden meanwhile, and Esc still ends the wait.
t send-keys -t shell "clear; tarvo /S30 >log" Enter
sleep 2
check "/dev/tty: nothing written to the screen" 0 "$(screen | grep -c 'Tarvo\|Sec(s)')"
check "/dev/tty: its cursor hidden while waiting" 0 "$(t display -p -t shell '#{cursor_flag}')"
esc_then_status
check "/dev/tty: Esc ends with 1" "rc=1" "$(last_rc)"
check "/dev/tty: the cursor given back" 1 "$(t display -p -t shell '#{cursor_flag}')"
check "/dev/tty: the texts in the file" 1 "$(grep -q 'Sec(s)' log && echo 1)"
claim man 'tarvo /S30 >log' >/dev/null

# FILES: the completion's places are those the package check finds.
for file in /usr/share/bash-completion/completions/tarvo /usr/share/zsh/vendor-completions/_tarvo \
            /usr/share/zsh/site-functions/_tarvo; do
  check "FILES: $file is in the packages" 1 \
    "$(grep -q -- "$(claim man "$file")" "$source_dir/tests/shell/check-package.sh" && echo 1)"
done

# --- every example has run ----------------------------------------------------
for file in "$work"/blocks/*; do
  grep -qxF "$file" "$work/blocks-run" && continue
  echo "FAIL: no case runs the ${file##*/} example:"
  sed 's/^/  /' "$file"
  failed=$((failed + 1))
done

echo "examples: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
