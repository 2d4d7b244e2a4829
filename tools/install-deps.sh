#!/usr/bin/env bash
# Installs the Debian packages that building and testing Kalidor need, when
# some are missing: as root directly, otherwise through sudo.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libicu-dev libgtest-dev)
if [ "${1:-}" = "--test" ]; then
  packages+=(rsync)   # the comparison is cross-checked against rsync's dry run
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
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
