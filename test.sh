#!/usr/bin/env bash
# Installs what is missing, checks that every C++ source keeps the format of
# .clang-format, builds, and runs every test twice: in a release build and in
# a build with AddressSanitizer and UndefinedBehaviorSanitizer; the release
# build also builds the benchmark tools of bench/.
# Then the threaded tests in a build with ThreadSanitizer, and every fuzzer of
# fuzz/ for 30 seconds on a copy of its seed corpus (clang, libFuzzer), side by
# side up to the number of cores. Exits non-zero on any failure, a report of
# a sanitizer or a crash of a fuzzer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/tools/install-deps.sh" --test
jobs="$(nproc)"
fuzz_seconds=30

# The sources as clang-format writes them (`clang-format -i` mends a file).
(cd "$here" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror)

# run_suite DIR [CMAKE_ARG...] [-- CTEST_ARG...]
run_suite() {
  local dir="$1"; shift
  local configure=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  cmake -S "$here" -B "$dir" -G Ninja -DKALIDOR_TESTS=ON -DKALIDOR_WERROR=ON "${configure[@]}" >/dev/null
  ninja -C "$dir"
  # A suite without a single test is a failure, not a pass.
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@")
}

# run_fuzzer BUILD NAME: the fuzzer on a copy of its seed corpus, the new
# inputs and any crash kept in BUILD/fuzz-runs/NAME.
run_fuzzer() {
  local fuzzer="$1/fuzz/$2" work="$1/fuzz-runs/$2"
  rm -rf "$work"
  mkdir -p "$work/artifacts"
  cp -r "$here/fuzz/corpus/$2" "$work/corpus"
  if "$fuzzer" -max_total_time="$fuzz_seconds" -artifact_prefix="$work/artifacts/" \
      "$work/corpus" >"$work/log" 2>&1; then
    echo "$2: no crash in ${fuzz_seconds} s"
  else
    tail -n 60 "$work/log"
    echo "$2: FAILED (log and input in $work)"
    return 1
  fi
}

run_fuzzers() {
  local build="$1" running=0 failed=0 source
  CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKALIDOR_FUZZ=ON -DKALIDOR_TESTS=OFF -DKALIDOR_WINDOW=OFF -DKALIDOR_WERROR=ON >/dev/null
  ninja -C "$build"
  for source in "$here"/fuzz/*_fuzzer.cpp; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
    run_fuzzer "$build" "$(basename "$source" .cpp)" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  return "$failed"
}

# KALIDOR_WINDOW=ON: both builds also build the window and run its tests.
# The tests build into folders of their own: build/ stays the plain release
# build of run.sh.
run_suite "$here/build-test" -DCMAKE_BUILD_TYPE=Release -DKALIDOR_WINDOW=ON
# The benchmark tools, built (not run) from the same build, so that bench/
# keeps compiling: the libraries are built already, only bench/ compiles.
ninja -C "$here/build-test" kalidor_bench
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKALIDOR_SANITIZE=ON -DKALIDOR_WINDOW=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_suite "$here/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALIDOR_TSAN=ON -DKALIDOR_WINDOW=OFF -- -L threaded
run_fuzzers "$here/build-fuzz"
# The install rules and the Debian package, from the release build above.
"$here/tools/package-test.sh" "$here/build-test"
