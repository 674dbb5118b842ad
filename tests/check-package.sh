#!/usr/bin/env bash
# Checks that an install puts the program and its manual page in place, and
# that the Debian package carries both. Argument: the build directory.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/tarvo"
test -f "$work/prefix/share/man/man1/tarvo.1"

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/tarvo_*.deb)
contents=$(dpkg-deb --contents "$deb")
grep -q ' ./usr/bin/tarvo$' <<<"$contents"
grep -q ' ./usr/share/man/man1/tarvo.1' <<<"$contents"
dpkg-deb --field "$deb" Package Version
echo "package $(basename "$deb") holds the binary and the manual page"
