#!/usr/bin/env bash
# Checks the install and the packages. A bare configure of the source (no
# options: a Release build without the tests) builds the program, a static
# PIE that runs; its
# install puts the program, the compressed manual page, the copyright file,
# the changelog and the bash and zsh completion in place; the Debian package built from it is stripped
# and passes lintian with no error or warning; the RPM lists the same files.
# Argument: the source directory.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source_dir" -B "$work/build" >/dev/null
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$work/build/CMakeCache.txt"
grep -q '^TARVO_TESTS:BOOL=OFF$' "$work/build/CMakeCache.txt"
cmake --build "$work/build" -j "$(nproc)" >/dev/null
# A release needs no library at run time: it is a static PIE, and it runs
# as one (the usage text, with nothing to wait for).
file "$work/build/tarvo" | grep -q 'static-pie linked' || { echo "the release program is not a static PIE"; exit 1; }
"$work/build/tarvo" </dev/null >"$work/usage.txt"
grep -q $'^/S\\[secs\\]  Seconds to Pause\r$' "$work/usage.txt" || { echo "the release program did not run"; exit 1; }

cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/tarvo"
gzip -t "$work/prefix/share/man/man1/tarvo.1.gz"
test -f "$work/prefix/share/doc/tarvo/copyright"
gzip -t "$work/prefix/share/doc/tarvo/changelog.gz"
test -f "$work/prefix/share/bash-completion/completions/tarvo"
test -f "$work/prefix/share/zsh/site-functions/_tarvo"

(cd "$work/build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/tarvo_*.deb)
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/tarvo ./usr/share/man/man1/tarvo.1.gz ./usr/share/doc/tarvo/copyright \
            ./usr/share/doc/tarvo/changelog.gz ./usr/share/bash-completion/completions/tarvo \
            ./usr/share/zsh/vendor-completions/_tarvo; do
  grep -q " $file\$" <<<"$contents" || { echo "the package lacks $file"; exit 1; }
done
dpkg-deb -x "$deb" "$work/unpacked"
file "$work/unpacked/usr/bin/tarvo" | grep -q ', stripped' || { echo "the packaged binary is not stripped"; exit 1; }
if ! findings=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "lintian found errors or warnings:"
  echo "$findings"
  exit 1
fi
echo "package $(basename "$deb"): binary stripped, manual page compressed, completion for bash and zsh, lintian clean"

(cd "$work/build" && cpack -G RPM -B "$work/rpm" >/dev/null)
rpm_file=$(ls "$work"/rpm/tarvo-*.rpm)
listed=$(rpm -qlp "$rpm_file" 2>/dev/null)
for file in /usr/bin/tarvo /usr/share/man/man1/tarvo.1.gz /usr/share/doc/tarvo/copyright \
            /usr/share/bash-completion/completions/tarvo /usr/share/zsh/site-functions/_tarvo; do
  grep -qx "$file" <<<"$listed" || { echo "the RPM lacks $file"; exit 1; }
done
for folder in /usr/share/bash-completion/completions /usr/share/zsh/site-functions /usr/share/man \
              /usr/share/man/man1; do
  ! grep -qx "$folder" <<<"$listed" || { echo "the RPM claims $folder, which is not its own"; exit 1; }
done
description=$(rpm -qp --queryformat '%{DESCRIPTION}' "$rpm_file" 2>/dev/null)
[ "$description" == "$(dpkg-deb --field "$deb" Description | tail -n +2 | sed 's/^ //')" ] ||
  { echo "the RPM's description is not the Debian package's: $description"; exit 1; }
echo "package $(basename "$rpm_file") lists the binary, the compressed manual page and the completion"
