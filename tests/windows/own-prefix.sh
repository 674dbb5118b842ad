#!/usr/bin/env bash
# Runs a Windows program under Wine in a Wine prefix of its own, made for
# this run and removed after it, so no user's prefix is touched. Exits 77
# (skipped) when Wine cannot run programs on this machine.
set -u
command -v wine >/dev/null || { echo "SKIPPED: wine is not installed"; exit 77; }
prefix=$(mktemp -d)
export WINEPREFIX="$prefix"
trap 'wineserver -k 2>/dev/null; rm -rf "$prefix"' EXIT
timeout 300 wineboot -i </dev/null >/dev/null 2>&1
timeout 120 wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || { echo "SKIPPED: wine cannot run programs here"; exit 77; }
# Run from a short path: the build folder's may pass Windows' 260 characters.
program="$prefix/$(basename "$1")"
cp "$1" "$program"
shift
wine "$program" "$@"
