#!/usr/bin/env bash
# The real binary under a real interactive bash with job control, in a tmux
# server of its own: `tarvo &`, `fg`, a stop and `fg`, and `setsid -w`.
# Checks the exit codes, the screen and the terminal as found at the start.
# Exits 77 (skipped) without tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
tarvo=$(realpath "$1")
command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed"; exit 77; }

source "$here/../support/tmux-server.sh"
# The shell finds the program by its name: a long path typed into the
# 80-column shell would wrap its job reports.
mkdir "$work/bin"
ln -s "$tarvo" "$work/bin/tarvo"
source "$here/../support/check.sh"
source "$here/../support/expected.sh"
modes() { stty -g <"$tty"; }
# The program's raw mode: the shell's own modes, at its prompt or while it
# runs a command, keep the signal keys.
taken_over() { stty -a <"$tty" | grep -qw -- -isig; }
shell_in_front() { [ "$(foreground)" = bash ]; }
# Esc alone: a key typed within moments after it would make it an Alt key,
# so the next line is typed only once the shell has the foreground again.
esc_then_status() {
  t send-keys -t shell Escape
  wait_until 150 shell_in_front
  t send-keys -t shell 'echo "rc=$?"' Enter
}
status_rows() { screen | grep -c 'Sec(s)'; }

t -f /dev/null new-session -d -s shell -x 80 -y 25 \
  "env -i PATH=$work/bin:/usr/bin:/bin HOME=$work TERM=screen PS1='$ ' bash --norc --noprofile -i"
tty=$(t display -p -t shell '#{pane_tty}')
wait_for '$' 50 || { echo "FAIL: no shell prompt"; exit 1; }
found=$(modes)

# Started in the background: a stream of lines, the terminal untouched; fg
# takes it over within a second and Esc ends the wait.
t send-keys -t shell "clear; tarvo /S30 &" Enter
wait_for 'in 29 Sec(s)' 150
check "background: the terminal's modes untouched" "$found" "$(modes)"
check "background: the banner shows" 1 "$(screen | grep -cF "$(expected Banner)")"
t send-keys -t shell "fg" Enter
wait_until 150 taken_over  # a second as a rule; room for a loaded machine
check "fg: taken over" 1 "$(taken_over && echo 1)"
esc_then_status
wait_for 'rc=' 150
check "fg: Esc ends with 1" "rc=1" "$(screen | grep -o 'rc=[0-9]*' | tail -1)"
check "fg: no Esc echoed" 0 "$(screen | grep -c '\^\[')"
check "fg: the terminal as found" "$found" "$(modes)"
check "fg: the cursor visible" 1 "$(t display -p -t shell '#{cursor_flag}')"

# Stopped from outside and continued with fg: the shell's report stays, the
# status line goes on below it, the prompt follows right after.
t send-keys -t shell "clear; tarvo /S30" Enter
wait_for 'in 29 Sec(s)' 150
kill -TSTP "$(pgrep -P "$(t display -p -t shell '#{pane_pid}')")"  # the shell's own child
wait_for 'Stopped' 150
check "stop: the shell reports an ordinary stop" 1 "$(screen | grep -c 'Stopped  ')"
check "stop: the terminal as found" "$found" "$(modes)"
t send-keys -t shell "fg" Enter
wait_until 150 eval '[ "$(status_rows)" -ge 2 ]'  # the old line, and the one it goes on with
stopped_row=$(screen | grep -n 'Stopped' | cut -d: -f1)
status_rows=$(screen | grep -n 'Sec(s)' | cut -d: -f1 | tr '\n' ' ')
# The shell's lines: its report, the `fg` typed, the command it continues.
check "fg: the old status line and one below the shell's lines" \
  "4 $((stopped_row + 3)) " "$status_rows"
esc_then_status
wait_for 'rc=' 150
check "fg: Esc ends with 1" "rc=1" "$(screen | grep -o 'rc=[0-9]*' | tail -1)"
check "fg: the prompt right after the status line and its empty line" "$((stopped_row + 5))" \
  "$(screen | grep -n '^\$ echo' | cut -d: -f1)"
check "stop: the terminal as found at the end" "$found" "$(modes)"

# Stopped, continued in the background with bg, then brought back with fg.
t send-keys -t shell "clear; tarvo /S30" Enter
wait_for 'in 29 Sec(s)' 150
kill -TSTP "$(pgrep -P "$(t display -p -t shell '#{pane_pid}')")"
wait_for 'Stopped' 150
t send-keys -t shell "bg" Enter
wait_until 150 eval '[ "$(status_rows)" -ge 3 ]'
check "bg: its lines go on as a stream" 1 "$([ "$(status_rows)" -ge 3 ] && echo 1)"
check "bg: the terminal untouched" "$found" "$(modes)"
t send-keys -t shell "fg" Enter
wait_until 150 taken_over
esc_then_status
wait_for 'rc=' 150
check "bg, fg: Esc ends with 1" "rc=1" "$(screen | grep -o 'rc=[0-9]*' | tail -1)"
check "bg, fg: the terminal as found" "$found" "$(modes)"

# No controlling terminal, the terminal on its streams.
t send-keys -t shell "clear; setsid -w tarvo /S30" Enter
wait_for 'in 29 Sec(s)' 150
check "setsid: the status line shows" 1 "$(screen | grep -c 'Sec(s)')"
esc_then_status
wait_for 'rc=' 150
check "setsid: Esc ends with 1" "rc=1" "$(screen | grep -o 'rc=[0-9]*' | tail -1)"
check "setsid: the terminal as found" "$found" "$(modes)"

echo "shell: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
