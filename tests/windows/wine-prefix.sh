# Sourced by the Wine tests: a folder of the run's own ($work) holding a
# Wine prefix of its own, made and booted here, so no user's prefix is
# touched; both go at the end (the caller may add to `finish`). Ends the
# test as skipped (77) when Wine cannot run programs on this machine.
skip() {
  echo "SKIPPED: $*"
  exit 77
}
command -v wine >/dev/null || skip "wine is not installed"
export WINEDEBUG=-all
work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
finish() {
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
timeout 300 wineboot -i </dev/null >/dev/null 2>&1
timeout 120 wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || skip "wine cannot run programs here"
