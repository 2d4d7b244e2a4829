#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in a release
# build and in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
# Exits non-zero on any failure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/tools/install-deps.sh" --test
jobs="$(nproc)"

run_suite() {
  local dir="$1"; shift
  cmake -S "$here" -B "$dir" -G Ninja -DKALIDOR_TESTS=ON -DKALIDOR_WERROR=ON "$@" >/dev/null
  ninja -C "$dir"
  # A suite without a single test is a failure, not a pass.
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs")
}

# The tests build into folders of their own: build/ stays the plain release
# build of run.sh.
run_suite "$here/build-test" -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKALIDOR_SANITIZE=ON
# The install rules and the Debian package, from the release build above.
"$here/tools/package-test.sh" "$here/build-test"
