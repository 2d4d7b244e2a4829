#!/usr/bin/env bash
# Installs the Debian packages that building Kalidor needs, when some are
# missing: as root directly, otherwise through sudo. With --test also what the
# tests need (a build with KALIDOR_TESTS=OFF, as run.sh configures, needs no
# GoogleTest); with --screenshot what tools/screenshot.sh needs to take a
# picture of the window under a virtual X server.
set -euo pipefail

# qt6-base-dev: the window (Qt 6 Widgets); qt6-qpa-plugins draws it on X11
# and, for the window's tests, offscreen.
# libxxhash-dev: the checksums of the transfer record (its header alone is used).
packages=(cmake ninja-build g++ pkg-config libicu-dev libxxhash-dev qt6-base-dev qt6-qpa-plugins)
case "${1:-}" in
  "") ;;
  --test)
    packages+=(libgtest-dev)
    packages+=(rsync)   # the comparison is cross-checked against rsync's dry run
    packages+=(dash)    # the shell twins of the scripts are run under a plain POSIX sh
    packages+=(xxhash)  # xxhsum: a twin checks the program's transfer record with it
    # The fuzzers: clang, and its runtimes with libFuzzer (g++ brings the
    # ThreadSanitizer runtime of the threaded tests' build itself).
    packages+=(clang libclang-rt-14-dev)
    packages+=(clang-format)   # test.sh checks that the sources keep their format
    # A real exFAT stick for the file system tests (mkfs.exfat, mount.exfat-fuse; as root),
    # and FAT images for the boot sector tests (mkfs.fat).
    packages+=(exfatprogs exfat-fuse dosfstools)
    # tools/package-test.sh checks the desktop file (desktop-file-validate) and
    # the MIME types (update-mime-database, and the trigger in the .deb).
    packages+=(desktop-file-utils shared-mime-info)
    ;;
  --screenshot)
    packages+=(xvfb xauth xdotool imagemagick qt6ct)
    ;;
  *) echo "usage: tools/install-deps.sh [--test | --screenshot]" >&2; exit 2 ;;
esac

# Without dpkg the packages cannot be asked for by name: each is looked for
# by what it provides, and the missing ones are named all together.
provides() {
  case "$1" in
    cmake) command -v cmake ;;
    ninja-build) command -v ninja ;;
    g++) command -v g++ ;;
    pkg-config) command -v pkg-config ;;
    libicu-dev) pkg-config --exists icu-uc icu-i18n ;;
    libxxhash-dev) [ -e /usr/include/xxhash.h ] || [ -e /usr/local/include/xxhash.h ] ;;
    libgtest-dev) [ -e /usr/include/gtest/gtest.h ] || [ -e /usr/local/include/gtest/gtest.h ] ;;
    rsync) command -v rsync ;;
    dash) command -v dash ;;
    exfatprogs) PATH="$PATH:/usr/sbin:/sbin" command -v mkfs.exfat ;;
    exfat-fuse) PATH="$PATH:/usr/sbin:/sbin" command -v mount.exfat-fuse ;;
    dosfstools) PATH="$PATH:/usr/sbin:/sbin" command -v mkfs.fat ;;
    xxhash) command -v xxhsum ;;
    desktop-file-utils) command -v desktop-file-validate ;;
    shared-mime-info) command -v update-mime-database ;;
    *) false ;;
  esac >/dev/null 2>&1
}

if ! command -v dpkg-query >/dev/null 2>&1; then
  missing=()
  for package in "${packages[@]}"; do provides "$package" || missing+=("$package"); done
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "This system has no dpkg: install these (Debian names; your system's may differ) with its" \
       "package manager, then run again: ${missing[*]}" >&2
  exit 1
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "These Debian packages are missing and neither root nor sudo is at hand: ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
# env sets the variable for apt-get itself: sudo would drop it from its own
# environment.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
