#!/usr/bin/env bash
# The real binary under a real interactive bash in a tmux server of its own:
# `setsid tarvo` at a prompt leaves the terminal to the shell, which goes on
# reading it; resizes of a terminal that rewraps its lines (tmux does) keep
# one status line in place. Exits 77 (skipped) without tmux or setsid.
set -u
here=$(cd "$(dirname "$0")" && pwd)
tarvo=$(realpath "$1")
command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed"; exit 77; }
command -v setsid >/dev/null || { echo "SKIPPED: setsid is not installed"; exit 77; }

source "$here/../support/tmux-server.sh"
source "$here/../support/check.sh"
source "$here/../support/expected.sh"
modes() { stty -g <"$tty"; }

t -f /dev/null new-session -d -s shell -x 80 -y 25 \
  "env -i PATH=/usr/bin:/bin HOME=$work TERM=screen PS1='$ ' bash --norc --noprofile -i"
t set -g window-size manual
tty=$(t display -p -t shell '#{pane_tty}')
wait_for '$' 50 || { echo "FAIL: no shell prompt"; exit 1; }
found=$(modes)

# No controlling terminal and no caller waiting for it: the shell reads the
# terminal, so the program takes no key from it and asks it nothing.
t send-keys -t shell "clear; setsid $tarvo /S4" Enter
wait_for 'Sec(s)' 150
sleep 0.5  # a moment in which a program that took the terminal would have
check "setsid: the shell's modes untouched" "$found" "$(modes)"
t send-keys -t shell 'echo "typed:$((6 * 7))"' Enter
wait_for 'typed:42' 30
check "setsid: the shell got the whole line" 1 "$(screen | grep -c '^typed:42$')"
check "setsid: no answer in the shell's line" 0 "$(screen | grep -c '[0-9]R')"
sleep $((4 + 1))  # its end: the wait's 4 s and a second (nothing else tells of it)
check "setsid: the terminal as found at its end" "$found" "$(modes)"
check "setsid: the cursor visible" 1 "$(t display -p -t shell '#{cursor_flag}')"

# The screen and its history, blank lines at the end left out.
everything() { t capture-pane -p -J -S -100 -t shell | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
# One case of resizes: the status line exactly once, the banner intact, and
# after the end the prompt right below the status line and its empty line.
rewrap_case() {  # name, seconds to wait, seconds between resizes, then the widths
  name=$1 seconds=$2 gap=$3
  shift 3
  t resize-window -t shell -x 80 -y 25
  t send-keys -t shell "clear" Enter  # tmux scrolls what it clears into the history
  wait_until 50 eval '[ "$(screen | grep -c .)" -le 1 ]'  # the prompt alone
  t clear-history -t shell
  t send-keys -t shell "$tarvo /S$seconds" Enter
  wait_for "in $((seconds - 1)) Sec(s)" 150
  for width in "$@"; do
    t resize-window -t shell -x "$width" -y 25
    sleep "$gap"
  done
  sleep 2.2  # the program checks the size for 2 s after the last resize, then redraws
  check "$name: one status line" 1 "$(everything | grep -o 'Press (Esc)' | wc -l)"
  check "$name: the banner intact" 1 "$(everything | grep -cxF "$(expected Banner)")"
  # Its end: the shell has the pane's foreground again. (Its last count is
  # one of those in tests/support/last-count.h, so no count is waited for.)
  wait_until 150 eval '[ "$(foreground)" != "$(basename "$tarvo")" ]'
  t send-keys -t shell 'echo "rc=$?"' Enter
  wait_for 'rc=0' 150
  check "$name: still one status line at the end" 1 "$(everything | grep -o 'Press (Esc)' | wc -l)"
  check "$name: the prompt below the status line and its empty line" "|$ echo \"rc=\$?\"" \
    "$(everything | grep -A2 'Sec(s) \.\.\.$' | tail -n 2 | tr '\n' '|' | sed 's/|$//')"
}
rewrap_case "narrowed" 5 0.06 30
rewrap_case "widened" 5 0.06 30 30 30 80
# A drag of the window's border back and forth: a series of resizes faster
# than the terminal settles its own.
rewrap_case "dragged" 6 0.05 30 80 30 80 30 80 30 80 30 80 30 80 30 80 30 80 30 80 30 80

echo "tmux: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
