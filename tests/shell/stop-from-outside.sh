#!/usr/bin/env bash
# Stopped and continued from outside (`kill -STOP`, then `kill -CONT`, as a
# throttling tool does) while it waits at a prompt of bash, zsh or dash, in
# a tmux server of its own: the shell takes the terminal at the stop, the
# program goes on in the background and ends there. Afterwards the modes
# are the shell's as found at its prompt, the cursor is visible, and a
# typed command runs. Exits 77 (skipped) without tmux.
# Usage: stop-from-outside.sh TARVO SHELL...
set -u
here=$(cd "$(dirname "$0")" && pwd)
tarvo=$(realpath "$1")
shift
command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed"; exit 77; }

source "$here/../support/tmux-server.sh"
mkdir "$work/bin"
ln -s "$tarvo" "$work/bin/tarvo"
source "$here/../support/check.sh"
modes() { stty -g <"$tty"; }

for shell in "$@"; do
  command -v "$shell" >/dev/null || { echo "skipped: $shell is not installed"; continue; }
  case "$shell" in
    bash) start="bash --norc --noprofile -i" ;;
    zsh) start="zsh -f -i" ;;
    *) start="$shell -i" ;;
  esac
  session=$shell
  t -f /dev/null new-session -d -s "$session" -x 80 -y 25 \
    "env -i PATH=$work/bin:/usr/bin:/bin HOME=$work TERM=screen PS1='$ ' $start"
  tty=$(t display -p -t "$session" '#{pane_tty}')
  wait_for '$' 50 || { echo "FAIL: $shell: no prompt"; failed=$((failed + 1)); continue; }
  found=$(modes)
  t send-keys -t "$session" "clear; tarvo /S4" Enter
  wait_for 'in 3 Sec(s)' 60 || { echo "FAIL: $shell: no countdown"; failed=$((failed + 1)); continue; }
  job=$(pgrep -P "$(t display -p -t "$session" '#{pane_pid}')" tarvo)
  kill -STOP "$job"
  sleep 0.5  # the shell takes the terminal
  kill -CONT "$job"
  # Ended, or a zombie that the shell has not waited for yet.
  running() { case "$(ps -o stat= -p "$job")" in '' | Z*) return 1 ;; esac; }
  for _ in $(seq 1 100); do running || break; sleep 0.1; done
  check "$shell: the program has ended" 1 "$(running || echo 1)"
  sleep 0.3
  check "$shell: the modes as found at the prompt" "$found" "$(modes)"
  check "$shell: the cursor visible" 1 "$(t display -p -t "$session" '#{cursor_flag}')"
  t send-keys -t "$session" 'echo "typed-$((40 + 2))"' Enter
  wait_for 'typed-42' 50
  check "$shell: a typed command runs" 1 "$(screen | grep -c '^typed-42')"
done

echo "stop from outside: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
