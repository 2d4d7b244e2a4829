#!/usr/bin/env bash
# Builds what is missing (a plain release build in build/, without tests) and
# runs Kalidor with the arguments given. `./run.sh --install` instead builds
# and installs it under /usr/local (as root, or through sudo).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/build"
"$here/tools/install-deps.sh" >&2
# The tests build into folders of their own; a build/ that an older test.sh
# configured with the test settings is configured back to a plain build.
if [ ! -f "$build/build.ninja" ] ||
   grep -qE '^(KALIDOR_TESTS|KALIDOR_WERROR|KALIDOR_SANITIZE):BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKALIDOR_TESTS=OFF -DKALIDOR_WERROR=OFF -DKALIDOR_SANITIZE=OFF >&2
fi
# The window program and, beside it, the travelling copy that the scripts take along.
ninja -C "$build" >&2
if [ "${1:-}" = "--install" ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  exec "${sudo[@]}" cmake --install "$build"
fi
exec "$build/kalidor" "$@"
