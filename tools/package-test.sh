#!/usr/bin/env bash
# Checks the installed form of Kalidor from a release build already made
# (default build-test/): `cmake --install` into a staging folder must give the
# program, its man page and its bash completion; then the Debian package is
# made with CPack, installed with apt, `kalidor --version` is run from the
# install, and the package is removed again. Installing needs root or sudo:
# without them that part is skipped with a message. Exits non-zero on failure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build-test}" && pwd)"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

ninja -C "$build" >/dev/null
DESTDIR="$stage/root" cmake --install "$build" --prefix /usr/local >/dev/null
files=(bin/kalidor share/man/man1/kalidor.1 share/bash-completion/completions/kalidor)
# The travelling copy, when the build has it, goes where the program looks.
grep -q '^KALIDOR_TRAVEL:BOOL=ON' "$build/CMakeCache.txt" && files+=(libexec/kalidor/kalidor_travel)
for file in "${files[@]}"; do
  if [ ! -e "$stage/root/usr/local/$file" ]; then
    echo "package test: cmake --install did not install $file" >&2
    exit 1
  fi
done
"$stage/root/usr/local/bin/kalidor" --version | grep -q '^kalidor [0-9]'
echo "package test: cmake --install gives the program, its man page and its completion${files[3]:+, and the travelling copy}"

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "package test: skipped the Debian package (installing it needs root or sudo)"
  exit 0
fi
if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "package test: skipped the Debian package (no dpkg or apt here)"
  exit 0
fi
if dpkg-query -W -f='${Status}' kalidor 2>/dev/null | grep -q "install ok installed"; then
  echo "package test: skipped the Debian package (a kalidor package is installed already; not touched)"
  exit 0
fi
log="$stage/package.log"
quietly() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; return 1; }; }
quietly bash -c "cd '$stage' && cpack --config '$build/CPackConfig.cmake' -G DEB"
deb="$(ls "$stage"/kalidor_*.deb)"
quietly "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
status=0
version="$(/usr/bin/kalidor --version)" || status=$?
quietly "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kalidor
if [ "$status" -ne 0 ] || [[ "$version" != "kalidor "* ]]; then
  echo "package test: the installed kalidor --version failed: $version" >&2
  exit 1
fi
echo "package test: $(basename "$deb") installs with apt and runs: $version"
