#!/usr/bin/env bash
# The shell completion as installed: `cmake --install` of the build tree
# into a prefix of the test's own, then a real interactive bash (with
# bash-completion loading the file from where it was installed) and a real
# zsh (with the installed site-functions on its fpath), each in a tmux
# server whose socket lies in the test's own folder. Tab after `tarvo `
# offers /S, /M and /F; after /Fbu it gives /Fbuild/, and after /Fbuild/re
# the file's name.
# Arguments: the build tree. Exits 77 (skipped) without tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed"; exit 77; }
source "$here/../support/check.sh"

source "$here/../support/tmux-server.sh"
# The line the cursor stands on, without its trailing blanks.
cursor_line() {
  screen | sed -n "$(($(t display -p -t "$session" '#{cursor_y}') + 1))p" | sed 's/ *$//'
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
mkdir -p "$work/home/build" "$work/bin"
touch "$work/home/build/ready.flg"
ln -s "$work/prefix/bin/tarvo" "$work/bin/tarvo"
check "installed: bash completion" 1 \
  "$([ -f "$work/prefix/share/bash-completion/completions/tarvo" ] && echo 1)"
check "installed: zsh completion" 1 "$([ -f "$work/prefix/share/zsh/site-functions/_tarvo" ] && echo 1)"

# type SESSION KEYS...: types the keys, then waits for the screen to settle.
type_keys() {
  local session=$1
  shift
  t send-keys -t "$session" "$@"
  sleep 1
}
# clear_line SESSION: Ctrl-U clears what was typed.
clear_line() { type_keys "$1" C-u; }

bash_completion=/usr/share/bash-completion/bash_completion
if [ -f "$bash_completion" ]; then
  session=bash
  printf 'source %s\nPS1="$ "\n' "$bash_completion" >"$work/bashrc"
  t -f /dev/null new-session -d -s bash -x 100 -y 25 -c "$work/home" \
    "env -i PATH=$work/bin:/usr/bin:/bin HOME=$work/home TERM=screen \
     XDG_DATA_DIRS=$work/prefix/share bash --noprofile --rcfile $work/bashrc -i"
  wait_for '$' 50 || echo "FAIL: no bash prompt"
  type_keys bash 'tarvo /Fbu' Tab
  check "bash: /Fbu completes the folder" '$ tarvo /Fbuild/' "$(cursor_line)"
  type_keys bash 're' Tab
  check "bash: /Fbuild/re completes the file" '$ tarvo /Fbuild/ready.flg' "$(cursor_line)"
  clear_line bash
  type_keys bash 'tarvo ' Tab
  check "bash: the options' common start" '$ tarvo /' "$(cursor_line)"
  type_keys bash Tab Tab
  check "bash: the options offered" 1 "$(screen | grep -c '^/F  *\/M  */S *$')"
  clear_line bash
  type_keys bash 'tarvo /S10 /f' Tab
  check "bash: a lower-case /f completes too" '$ tarvo /S10 /fbuild/' "$(cursor_line)"
  clear_line bash
  t send-keys -t bash 'complete -p tarvo' Enter
  wait_for 'complete -F' 30
  check "bash: loaded from the installed file" 1 "$(screen | grep -c '^complete -F _tarvo tarvo$')"
else
  echo "FAIL: bash-completion is not installed"
  failed=$((failed + 1))
fi

if command -v zsh >/dev/null; then
  session=zsh
  printf 'fpath=(%s $fpath)\nautoload -U compinit\ncompinit -u -d %s\nPS1="%%%% "\n' \
    "$work/prefix/share/zsh/site-functions" "$work/zcompdump" >"$work/home/.zshrc"
  t new-session -d -s zsh -x 100 -y 25 -c "$work/home" \
    "env -i PATH=$work/bin:/usr/bin:/bin HOME=$work/home ZDOTDIR=$work/home TERM=screen zsh -i"
  wait_for '%' 50 || echo "FAIL: no zsh prompt"
  type_keys zsh 'tarvo /Fbu' Tab
  check "zsh: /Fbu completes the folder" '% tarvo /Fbuild/' "$(cursor_line)"
  type_keys zsh 're' Tab
  check "zsh: /Fbuild/re completes the file" '% tarvo /Fbuild/ready.flg' "$(cursor_line)"
  clear_line zsh
  type_keys zsh 'tarvo ' Tab
  check "zsh: the options' common start" '% tarvo /' "$(cursor_line)"
  type_keys zsh Tab
  check "zsh: the options offered" 3 "$(screen | grep -cE '^/[SMF] +-- ')"
else
  echo "FAIL: zsh is not installed"
  failed=$((failed + 1))
fi

echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
