# Sourced by the tests that drive a real shell: a folder of the test's own
# ($work) and a tmux server whose socket lies in it; both go at the end,
# and no other server is touched. `t` talks to the server; `screen` and
# `wait_for` read the pane of the session named in $session (default shell).
work=$(mktemp -d)
server="$work/tmux.sock"
finish() {
  tmux -S "$server" kill-server 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
t() { tmux -S "$server" "$@"; }
screen() { t capture-pane -p -t "${session:-shell}"; }
wait_for() {  # text, tenths of a second
  for _ in $(seq 1 "$2"); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
# Polls until the command succeeds, for at most the tenths of a second
# given: what a test waits for comes when it comes, and a loaded machine
# may take longer than any fixed pause.
wait_until() {  # tenths, command...
  local tenths=$1
  shift
  for _ in $(seq 1 "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
# The name of the command in the pane's foreground: the shell's own name
# once the program it ran has ended.
foreground() { t display -p -t "${session:-shell}" '#{pane_current_command}'; }
