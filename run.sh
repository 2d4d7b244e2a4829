#!/usr/bin/env bash
# Builds what is missing (release build in build/) and runs Kalidor with the
# arguments given.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/tools/install-deps.sh" >&2
if [ ! -f "$here/build/build.ninja" ]; then
  cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALIDOR_TESTS=OFF >&2
fi
ninja -C "$here/build" kalidor >&2
exec "$here/build/kalidor" "$@"
