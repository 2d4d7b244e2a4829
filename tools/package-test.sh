#!/usr/bin/env bash
# Checks the installed form of Kalidor from a release build already made
# (default build-test/): `cmake --install` into a staging folder must give the
# program, its man page and its bash completion, and with the window its
# desktop file (naming the snapshots' MIME type), the MIME package file and
# the snapshots' icon; the desktop file and the MIME types are checked with
# desktop-file-validate, xmllint and update-mime-database where those are
# installed. Then the Debian package is made with CPack, installed with apt,
# `kalidor --version` is run from the install, the MIME database is seen to
# know the snapshots' type (dpkg's trigger of shared-mime-info), and the
# package is removed again. Installing needs root or sudo: without them that
# part is skipped with a message. Exits non-zero on failure.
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

# The desktop's files come with the window.
fail() { echo "package test: $*" >&2; exit 1; }
window=no
grep -q '^KALIDOR_WINDOW:BOOL=ON' "$build/CMakeCache.txt" && window=yes
if [ "$window" = yes ]; then
  share="$stage/root/usr/local/share"
  desktop_files=(applications/kalidor.desktop mime/packages/kalidor.xml
                 icons/hicolor/scalable/apps/kalidor.svg
                 icons/hicolor/scalable/mimetypes/application-x-kalidor-snapshot.svg)
  for size in 16 32 48 64 128 256; do
    desktop_files+=("icons/hicolor/${size}x${size}/apps/kalidor.png"
                    "icons/hicolor/${size}x${size}/mimetypes/application-x-kalidor-snapshot.png")
  done
  for file in "${desktop_files[@]}"; do
    [ -e "$share/$file" ] || fail "cmake --install did not install share/$file"
  done
  grep -qx 'MimeType=application/x-kalidor-snapshot;' "$share/applications/kalidor.desktop" ||
    fail "the installed desktop file names no MimeType=application/x-kalidor-snapshot;"
  checked=()
  if command -v desktop-file-validate >/dev/null 2>&1; then
    report="$(desktop-file-validate "$share/applications/kalidor.desktop" 2>&1)" ||
      fail "desktop-file-validate: $report"
    [ -z "$report" ] || fail "desktop-file-validate: $report"
    checked+=(desktop-file-validate)
  fi
  if command -v xmllint >/dev/null 2>&1; then
    report="$(xmllint --noout "$share/mime/packages/kalidor.xml" 2>&1)" || fail "xmllint: $report"
    checked+=(xmllint)
  fi
  if command -v update-mime-database >/dev/null 2>&1; then
    # A database of this package alone, built beside the staging folder;
    # its folder is named a data folder, so that only real faults are told.
    mkdir -p "$stage/mime/packages"
    cp "$share/mime/packages/kalidor.xml" "$stage/mime/packages/"
    report="$(XDG_DATA_DIRS="$stage" update-mime-database "$stage/mime" 2>&1)" ||
      fail "update-mime-database: $report"
    [ -z "$report" ] || fail "update-mime-database: $report"
    for glob in '50:application/x-kalidor-snapshot:*.nst' '50:application/x-kalidor-exceptions:*.exc'; do
      grep -qxF "$glob" "$stage/mime/globs2" || fail "the MIME database has no glob $glob"
    done
    grep -qxF 'application/x-kalidor-snapshot text/plain' "$stage/mime/subclasses" ||
      fail "the snapshots' MIME type is no kind of text/plain"
    checked+=(update-mime-database)
  fi
  echo "package test: with the window, the desktop file with MimeType=, the MIME types and the" \
       "snapshots' icon are installed${checked[0]:+ (checked with ${checked[*]})}"
fi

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
# The MIME database is rebuilt by shared-mime-info's trigger, when it is
# installed: the package itself has no maintainer scripts.
mime_type=/usr/share/mime/application/x-kalidor-snapshot.xml
triggers=no
if [ "$window" = yes ] &&
    dpkg-query -W -f='${Status}' shared-mime-info 2>/dev/null | grep -q "install ok installed"; then
  triggers=yes
fi
quietly "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
status=0
version="$(/usr/bin/kalidor --version)" || status=$?
known=yes
[ "$triggers" = no ] || [ -e "$mime_type" ] || known=no
quietly "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kalidor
if [ "$status" -ne 0 ] || [[ "$version" != "kalidor "* ]]; then
  echo "package test: the installed kalidor --version failed: $version" >&2
  exit 1
fi
[ "$known" = yes ] || fail "after installing $(basename "$deb") the MIME database has no $mime_type"
if [ "$triggers" = yes ] && [ -e "$mime_type" ]; then
  fail "after removing the package the MIME database still has $mime_type"
fi
echo "package test: $(basename "$deb") installs with apt and runs: $version"
[ "$triggers" = no ] ||
  echo "package test: shared-mime-info's trigger added the snapshots' MIME type and removed it again"
