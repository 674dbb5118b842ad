#!/usr/bin/env bash
# The real binary under a real interactive bash in a tmux server of its own:
# `setsid tarvo` at a prompt leaves the terminal to the shell, which goes on
# reading it. Exits 77 (skipped) without tmux or setsid.
set -u
here=$(cd "$(dirname "$0")" && pwd)
tarvo=$(realpath "$1")
command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed"; exit 77; }
command -v setsid >/dev/null || { echo "SKIPPED: setsid is not installed"; exit 77; }

work=$(mktemp -d)
socket="$work/tmux"
finish() {
  tmux -S "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
source "$here/check.sh"
t() { tmux -S "$socket" "$@"; }
screen() { t capture-pane -p -t shell; }
wait_for() {  # text, tenths of a second
  for _ in $(seq 1 "$2"); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
modes() { stty -g <"$tty"; }

t -f /dev/null new-session -d -s shell -x 80 -y 25 \
  "env -i PATH=/usr/bin:/bin HOME=$work TERM=screen PS1='$ ' bash --norc --noprofile -i"
tty=$(t display -p -t shell '#{pane_tty}')
wait_for '$' 50 || { echo "FAIL: no shell prompt"; exit 1; }
found=$(modes)

# No controlling terminal and no caller waiting for it: the shell reads the
# terminal, so the program takes no key from it and asks it nothing.
t send-keys -t shell "clear; setsid $tarvo /S4" Enter
wait_for 'Sec(s)' 60
sleep 0.5
check "setsid: the shell's modes untouched" "$found" "$(modes)"
t send-keys -t shell 'echo "typed:$((6 * 7))"' Enter
wait_for 'typed:42' 30
check "setsid: the shell got the whole line" 1 "$(screen | grep -c '^typed:42$')"
check "setsid: no answer in the shell's line" 0 "$(screen | grep -c '[0-9]R')"
sleep 5  # its end
check "setsid: the terminal as found at its end" "$found" "$(modes)"
check "setsid: the cursor visible" 1 "$(t display -p -t shell '#{cursor_flag}')"

echo "ownership: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
