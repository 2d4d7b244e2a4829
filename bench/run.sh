#!/usr/bin/env bash
# Kalidor's benchmarks: each one against a reference tool in the same run,
# with a check that both describe the same entries. See bench/README.md and
# `bench/run.sh --help`. Exits 0 when every row passes and its check finds
# the same entries, 1 otherwise, 2 for a usage error.
set -uo pipefail

usage() {
  cat <<'EOF_USAGE'
usage: bench/run.sh [--size N] [--seed S] [--runs R] [--only GROUPS] [--cold] [--cores LIST]

  --size N   files of the main tree and snapshots (default 1000000, in N/10
             folders, at least 1000); the scaling trees have N/10 entries,
             the differences are N/100
  --seed S   seed of the generated data (default 1); each size and seed has
             its own data under bench/out/SIZE-sSEED/
  --runs R   timed runs of every command, the median counts (default 3, at
             least 3)
  --only G   comma-separated groups: scan,deep,job,compare,memory,
             normalize,scripts,execute,scaling,large,window (default: all;
             above 2000000 files only those made of snapshots alone,
             without trees on disk: compare,memory,normalize,scripts,large,
             window)
  --cold     the scan rows also with the page cache dropped before each run
             (needs root; skipped with a note otherwise)
  --cores L  runs Kalidor and every reference on the processors L alone
             (taskset -c L, e.g. 0,1 for a small machine)
EOF_USAGE
}

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
size=1000000
seed=1
runs=3
only="scan,deep,job,compare,memory,normalize,scripts,execute,scaling,large,window"
only_given=0
# Above this many files the default leaves out the groups that make folder
# trees on disk (scan, deep, job, execute, scaling): ten million files would
# be tens of GB and hours to make. --only names them when wanted.
trees_up_to=2000000
pair_groups="compare,memory,normalize,scripts,large,window"
cold=0
cores=""
gen_version=1   # raise when the generator's output changes

usage_error() { echo "run.sh: $*" >&2; echo "Try 'bench/run.sh --help'." >&2; exit 2; }
number() {  # OPTION VALUE: VALUE, when it is a whole number
  [[ "$2" =~ ^[0-9]+$ ]] || usage_error "$1 wants a whole number, not '$2'"
  printf '%s' "$((10#$2))"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --size|--seed|--runs|--only|--cores) [ $# -ge 2 ] || usage_error "$1 wants a value" ;;
  esac
  case "$1" in
    --size) size="$(number "$1" "$2")" || exit 2; shift 2 ;;
    --seed) seed="$(number "$1" "$2")" || exit 2; shift 2 ;;
    --runs) runs="$(number "$1" "$2")" || exit 2; shift 2 ;;
    --only) only="$2"; only_given=1; shift 2 ;;
    --cold) cold=1; shift ;;
    --cores) [[ "$2" =~ ^[0-9,-]+$ ]] || usage_error "--cores wants a list of processors, not '$2'"
             cores="$2"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) usage_error "unknown argument $1" ;;
  esac
done
if [ "$runs" -lt 3 ]; then usage_error "--runs must be at least 3"; fi
if [ "$size" -lt 1000 ]; then usage_error "--size must be at least 1000"; fi
for group in ${only//,/ }; do
  case "$group" in
    scan|deep|job|compare|memory|normalize|scripts|execute|scaling|large|window) ;;
    *) usage_error "unknown group '$group' in --only" ;;
  esac
done

# Deterministic times and no window: the same data and output on every run.
export TZ=UTC
unset DISPLAY WAYLAND_DISPLAY

build="$top/build-bench"
out="$here/out/$size-s$seed"
work="$out/work"
res="$out/results"
mkdir -p "$work" "$res"

K="$build/kalidor"
G="$build/bench/kalidor_bench_gen"
M="$build/bench/kalidor_bench_measure"
W="$build/bench/kalidor_bench_walker"

# Sizes derived from --size.
main_files=$size
main_folders=$((size / 10))
scale_files=$((size / 10))      # entries of each scaling tree
scale_folders=$((size / 100))
diffs=$((size / 100))
half_diffs=$((size * 24 / 100))   # about half of the entries then differ
tenth_files=$((size / 10))      # the large group's pairs of a tenth of the size
tenth_folders=$((size / 100))
tenth_diffs=$((size / 1000))
tenth_half_diffs=$((size * 24 / 1000))
exec_files=$((size / 100))
[ "$exec_files" -gt 10000 ] && exec_files=10000
[ "$exec_files" -lt 500 ] && exec_files=500
large_bytes=$((size * 500))     # each of the large files: 500 MB at the main size, and no more
[ "$large_bytes" -gt 500000000 ] && large_bytes=500000000

log() { printf '%s\n' "$*" >&2; }
trees_left_out=0
if [ "$only_given" = 0 ] && [ "$size" -gt "$trees_up_to" ]; then only="$pair_groups" trees_left_out=1; fi
wanted() { [[ ",$only," == *",$1,"* ]]; }

# ---------------------------------------------------------------------------
# Build.

build_all() {
  "$top/tools/install-deps.sh" >&2 || return 1
  # The stat-ing finder that the scan rows compare with (Debian's fd-find).
  if ! command -v fdfind > /dev/null && { wanted scan || wanted deep; }; then
    if [ "$(id -u)" -eq 0 ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends fd-find >&2 || return 1
    else
      sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends fd-find >&2 || return 1
    fi
  fi
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALIDOR_TESTS=OFF >&2 || return 1
  fi
  local targets=(kalidor kalidor_bench_gen kalidor_bench_measure kalidor_bench_walker)
  # The copy of the program that /MKBAT puts beside the scripts, which runs
  # them: the executor's rows measure it.
  if grep -q '^KALIDOR_TRAVEL:BOOL=ON' "$build/CMakeCache.txt"; then targets+=(kalidor_travel); fi
  # The window's benchmark, in a build with the window (Qt 6 found).
  if wanted window && grep -q '^KALIDOR_WINDOW:BOOL=ON' "$build/CMakeCache.txt"; then
    targets+=(kalidor_bench_window)
  fi
  ninja -C "$build" "${targets[@]}" >&2
}

# ---------------------------------------------------------------------------
# Data, generated once per size and seed and reused. Each item has a stamp
# naming what made it; a missing or different stamp makes it again.

# ensure NAME STAMP-TEXT COMMAND...: runs COMMAND unless the stamp matches.
ensure() {
  local name="$1" stamp="v$gen_version $2"; shift 2
  local file="$out/.done-$name"
  if [ -f "$file" ] && [ "$(cat "$file")" = "$stamp" ]; then return 0; fi
  log "generating $name ..."
  rm -f "$file"
  if "$@"; then printf '%s' "$stamp" > "$file"; else log "generating $name failed"; return 1; fi
}

make_tree() {  # NAME SHAPE FILES FOLDERS [extra generator options]
  local name="$1" shape="$2" files="$3" folders="$4"; shift 4
  rm -rf "$out/tree-$name"
  mkdir -p "$out/tree-$name"
  "$G" tree --out "$out/tree-$name/data" --shape "$shape" --files "$files" --folders "$folders" \
    --seed "$seed" --nst "$out/tree-$name.expected.nst" "$@"
}

make_pair() {  # NAME SHAPE FILES FOLDERS DIFFS
  "$G" pair --shape "$2" --files "$3" --folders "$4" --diffs "$5" --seed "$seed" \
    --header '\srv\dest\' --mutated-header '\srv\source\' \
    --base "$out/pair-$1.base.nst" --mutated "$out/pair-$1.mutated.nst" \
    --manifest "$out/pair-$1.manifest" &&
  "$G" shuffle --in "$out/pair-$1.base.nst" --out "$out/pair-$1.shuffled.nst" --seed "$seed" &&
  expect_pair "$1"
}

ensure_tree() {
  case "$1" in
    main) ensure tree-main "balanced $main_files $main_folders" make_tree main balanced "$main_files" "$main_folders" ;;
    small) ensure tree-small "balanced $scale_files $scale_folders" make_tree small balanced "$scale_files" "$scale_folders" ;;
    skewdirs) ensure tree-skewdirs "skewed-dirs 0 $((scale_files + 1))" make_tree skewdirs skewed-dirs 0 $((scale_files + 1)) ;;
    deep) ensure tree-deep "deep-mixed $main_files $main_folders" make_tree deep deep-mixed "$main_files" "$main_folders" ;;
    skewfiles) ensure tree-skewfiles "skewed-files $scale_files 1" make_tree skewfiles skewed-files "$scale_files" 1 ;;
    source) ensure tree-source "balanced $exec_files content" make_tree source balanced "$exec_files" $((exec_files / 10)) \
              --content --sizes 1024-65536 --cp-script "$out/tree-source.cp.sh" --cp-dest "$work/exec-ref" ;;
    # A few large files: 10 in one folder, of 500 MB each at the main size.
    large) ensure tree-large "balanced 10 1 content $large_bytes" make_tree large balanced 10 1 \
              --content --sizes "$large_bytes-$large_bytes" --cp-script "$out/tree-large.cp.sh" --cp-dest "$work/exec-ref" ;;
  esac
}

ensure_pair() {
  case "$1" in
    main) ensure pair-main "balanced $main_files $main_folders $diffs" make_pair main balanced "$main_files" "$main_folders" "$diffs" ;;
    half) ensure pair-half "balanced $main_files $main_folders $half_diffs" make_pair half balanced "$main_files" "$main_folders" "$half_diffs" ;;
    small) ensure pair-small "balanced $scale_files $scale_folders $diffs" make_pair small balanced "$scale_files" "$scale_folders" "$diffs" ;;
    skewdirs) ensure pair-skewdirs "skewed-dirs 0 $((scale_files + 1)) $diffs" make_pair skewdirs skewed-dirs 0 $((scale_files + 1)) "$diffs" ;;
    skewfiles) ensure pair-skewfiles "skewed-files $scale_files 1 $diffs" make_pair skewfiles skewed-files "$scale_files" 1 "$diffs" ;;
    tenth) ensure pair-tenth "balanced $tenth_files $tenth_folders $tenth_diffs" make_pair tenth balanced "$tenth_files" "$tenth_folders" "$tenth_diffs" ;;
    tenth-half) ensure pair-tenth-half "balanced $tenth_files $tenth_folders $tenth_half_diffs" make_pair tenth-half balanced "$tenth_files" "$tenth_folders" "$tenth_half_diffs" ;;
  esac
}

# The whole job's two trees on disk: a pair as the comparison's, both sides
# made as folders (files without content: a scan reads names, sizes and
# times only). Both are called data, since a snapshot's paths begin with the
# name of the folder scanned.
make_job_trees() {
  rm -rf "$out/job" && mkdir -p "$out/job/base" "$out/job/mutated" &&
  "$G" pair --shape balanced --files "$main_files" --folders "$main_folders" --diffs "$diffs" \
    --seed "$seed" --header '\srv\dest\' --base "$out/job.base.nst" --mutated "$out/job.mutated.nst" \
    --manifest "$out/job.manifest" --base-tree "$out/job/base/data" --mutated-tree "$out/job/mutated/data"
}

make_empty() {
  printf '\\srv\\empty-a\\\r\n' > "$out/empty-a.nst" && printf '\\srv\\empty-b\\\r\n' > "$out/empty-b.nst"
}

entries_of() { echo $(( $(wc -l < "$1") - 1 )); }

# ---------------------------------------------------------------------------
# What a comparison of a pair must find, worked out with sort and comm on the
# snapshots' lines with full paths: a file line that only one side has is a
# difference; a path that both sides have with different lines is Unequal.

expand_nst() {  # snapshot -> "D TAB folder" and "F TAB folder+name TAB size TAB date TAB time"
  awk -F'\t' 'NR == 1 { next } { sub(/\r$/, "") }
    $1 ~ /\\$/ { folder = $1; print "D\t" $1; next }
    { print "F\t" folder $0 }' "$1" | LC_ALL=C sort
}

expect_pair() {  # NAME: writes pair-NAME.expect (key=value)
  local p="$out/pair-$1" t="$work/expect-$1"
  expand_nst "$p.mutated.nst" > "$t.src" && expand_nst "$p.base.nst" > "$t.dst" || return 1
  LC_ALL=C comm -23 "$t.src" "$t.dst" > "$t.only-src"
  LC_ALL=C comm -13 "$t.src" "$t.dst" > "$t.only-dst"
  local only_src only_dst common unequal dirs_src dirs_dst
  only_src=$(grep -c '^F' "$t.only-src")
  only_dst=$(grep -c '^F' "$t.only-dst")
  common=$(LC_ALL=C comm -12 "$t.src" "$t.dst" | grep -c '^F')
  unequal=$(LC_ALL=C comm -12 <(awk -F'\t' '$1 == "F" { print $2 }' "$t.only-src" | LC_ALL=C sort) \
                               <(awk -F'\t' '$1 == "F" { print $2 }' "$t.only-dst" | LC_ALL=C sort) | wc -l)
  dirs_src=$(grep -c '^D' "$t.only-src")
  dirs_dst=$(grep -c '^D' "$t.only-dst")
  {
    echo "stats=Equal: $common  Unequal: $unequal  ToRight: $((only_src - unequal))  ToLeft: $((only_dst - unequal))  Excuded: 0"
    echo "copy=$only_src"
    echo "del=$only_dst"
    echo "md=$dirs_src"
    echo "rd=$dirs_dst"
  } > "$p.expect"
  rm -f "$t".*
}

expect() { sed -n "s/^$2=//p" "$out/pair-$1.expect"; }

# ---------------------------------------------------------------------------
# Measuring. measure NAME [measure options] -- COMMAND...; the results go into
# the arrays below, the raw line into results/NAME.txt.

declare -A T R S
# With --cores every measured command runs pinned: after the options, before
# the command.
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
processors=$("${pin[@]}" nproc)   # those the measured commands may use
measure() {
  local name="$1"; shift
  local args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  log "measuring $name ..."
  "$M" --runs "$runs" --warmup 1 --stderr "$res/$name.err" "${args[@]}" -- "${pin[@]}" "$@" > "$res/$name.txt"
  local line; line="$(tail -n 1 "$res/$name.txt")"
  T[$name]="$(sed -n 's/.*median_s=\([^ ]*\).*/\1/p' <<< "$line")"
  R[$name]="$(sed -n 's/.*peak_rss_kib=\([^ ]*\).*/\1/p' <<< "$line")"
  S[$name]="$(sed -n 's/.*status=\([^ ]*\).*/\1/p' <<< "$line")"
  [ -n "${T[$name]}" ] || { T[$name]=""; S[$name]="measure failed"; }
  if [ "${S[$name]}" != "0" ]; then log "  $name: status ${S[$name]}; see $res/$name.err"; fi
}
ok() { [ "${S[$1]:-x}" = "0" ]; }

# ---------------------------------------------------------------------------
# The table.

rows=()
notes=()
failed=0   # 1 when a row is not PASS, a check found a DIFF or a benchmark could not run
# problem NOTE: something that makes the whole run fail, with a note.
problem() { notes+=("$1"); failed=1; }
# row BENCH ENTRIES KNAME RNAME RATIO TARGET SAME: KNAME/RNAME name measurements.
row() {
  local bench="$1" entries="$2" kn="$3" rn="$4" ratio="$5" target="$6" same="$7" result
  if ! ok "$kn" || ! ok "$rn"; then
    result="ERROR"
  elif [ -z "$ratio" ]; then
    result="ERROR"
    notes+=("$bench: no ratio: a figure it is worked out from is missing, 0 or less (at a small --size: timing noise)")
  else
    result=$(awk -v r="$ratio" -v t="$target" 'BEGIN { print (r <= t) ? "PASS" : "FAIL" }')
  fi
  if [ "$result" != PASS ] || [ "$same" = DIFF ]; then failed=1; fi
  rows+=("$(printf '%-38s %15s %9s %8s %9s %8s %8s %8s %-6s %s' "$bench" "$entries" \
    "$(secs "$kn")" "$(mib "$kn")" "$(secs "$rn")" "$(mib "$rn")" "${ratio:--}" "<= $target" "$result" "$same")")
}
secs() { ok "$1" && printf '%.3f' "${T[$1]}" || echo "-"; }
mib() { ok "$1" && awk -v k="${R[$1]}" 'BEGIN { printf "%.1f", k / 1024 }' || echo "-"; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b }'; }
mean() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.6f", (a + b) / 2 }'; }

print_table() {
  local header
  header="$(printf '%-38s %15s %9s %8s %9s %8s %8s %8s %-6s %s' benchmark entries "K s" "K MiB" \
    "ref s" "ref MiB" ratio target result same)"
  {
    echo "Kalidor benchmarks: size $size, seed $seed, $runs runs (median), $processors of $(nproc --all) cores${cores:+ (taskset -c $cores)}, $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "$header"
    if [ ${#rows[@]} -gt 0 ]; then printf '%s\n' "${rows[@]}"; fi
    if [ ${#notes[@]} -gt 0 ]; then printf 'note: %s\n' "${notes[@]}"; fi
  } | tee "$res/table.txt"
}

# ---------------------------------------------------------------------------
# Checks: each sets `same` to "ok" when Kalidor's output and the reference's
# describe the same entries, to "DIFF" (and adds a note) when not, to "-"
# when there is nothing to check because Kalidor's command failed (the row is
# an ERROR then). A command that succeeded without writing its output, and a
# check without an expectation, are a DIFF.

same="-"
differ() { same="DIFF"; notes+=("$1"); }

# tree_list TREE FORM: one sorted line per entry of TREE, paths relative to it.
#   scan: type, path, size, time in even seconds, folders of size 0: the
#         form of kalidor_bench_gen list
#   copy: type, path, size, mode, time in seconds; of folders only the path
tree_list() {
  find "$1" -printf '%y\t%P\t%s\t%m\t%T@\n' |
    awk -F'\t' -v form="$2" 'BEGIN { OFS = "\t" }
      { t = int($5) }
      form == "scan" { t -= t % 2; if ($1 == "d") $3 = 0; print $1, $2, $3, t; next }
      { if ($1 == "d") { $3 = 0; $4 = ""; t = 0 } print $1, $2, $3, $4, t }' |
    LC_ALL=C sort
}

check_scan() {  # NAME NST: the snapshot of scan-NAME against find's entries
  same="-"
  if [ ! -s "$2" ]; then
    if ok "scan-$1"; then differ "scan $1: no output: the program succeeded but wrote no snapshot $2"; fi
    return 0
  fi
  same="ok"
  "$G" list "$2" | LC_ALL=C sort > "$work/scan-$1.list"
  tree_list "$out/tree-$1/data" scan > "$work/find-$1.list"
  if ! cmp -s "$work/scan-$1.list" "$work/find-$1.list"; then
    differ "scan $1: snapshot and find list different entries: diff $work/scan-$1.list $work/find-$1.list"
  elif ! cmp -s "$2" "$out/tree-$1.expected.nst"; then
    differ "scan $1: the entries of find, but not in the program's order: cmp $2 $out/tree-$1.expected.nst"
  fi
}

check_stats() {  # LABEL STDOUT-FILE EXPECTED-TEXT
  same="ok"
  if [ -z "$3" ]; then
    differ "$1: no expectation to check the printed statistics against"
  elif ! tr -d '\r' < "$2" | grep -qxF "$3"; then
    differ "$1: expected \"$3\", printed \"$(tr -d '\r' < "$2" | grep '^Equal:' | head -1)\""
  fi
}

check_scripts() {  # PAIR TRANSFER-FOLDER: command lines against comm's counts
  local pair="$1" t="$2" bad="" spec word script n wanted
  same="ok"
  for spec in copy:1_Source-Copy del:2_Dest-Del rd:2_Dest-Del md:3_Dest-Copy; do
    word="${spec%%:*}" script="${spec#*:}"
    wanted="$(expect "$pair" "$word")"
    if [ -z "$wanted" ]; then bad+=" $word no-expectation"; continue; fi
    n=$(grep -c "^$word \"" "$t/P_$script.bat" 2>/dev/null)
    [ "$n" = "$wanted" ] || bad+=" $word ${n:-none}/$wanted"
  done
  [ -z "$bad" ] || differ "scripts $pair: command lines written/expected:$bad"
}

check_normalize() {  # PAIR NORMALIZED SORTED-BY-REFERENCE
  same="ok"
  if ! LC_ALL=C sort "$2" | cmp -s - "$3"; then
    differ "normalize $1: the normalized file's lines are not those of sort's output"
  elif ! cmp -s "$2" "$out/pair-$1.base.nst"; then
    differ "normalize $1: the lines of sort, but not in the program's order: cmp $2 $out/pair-$1.base.nst"
  fi
}

check_copy() {  # KALIDOR-TREE REFERENCE-TREE: the copies of exec-kalidor and exec-cp
  same="-"
  if [ ! -d "$1" ] || [ ! -d "$2" ]; then
    if [ ! -d "$1" ] && ok exec-kalidor; then differ "execute: no output: the program succeeded but made no $1"; fi
    if [ ! -d "$2" ] && ok exec-cp; then differ "execute: no output: the reference succeeded but made no $2"; fi
    return 0
  fi
  same="ok"
  tree_list "$1" copy > "$work/exec-kalidor.list"
  tree_list "$2" copy > "$work/exec-ref.list"
  if ! cmp -s "$work/exec-kalidor.list" "$work/exec-ref.list"; then
    differ "execute: names, sizes, modes or times differ: diff $work/exec-kalidor.list $work/exec-ref.list"
  elif ! diff -rq "$1" "$2" > /dev/null; then
    differ "execute: file contents differ: diff -rq $1 $2"
  fi
}

warm() { local item; for item in "$@"; do if [ -d "$item" ]; then find "$item" > /dev/null; else cat "$item" > /dev/null; fi; done; }

# ---------------------------------------------------------------------------
# The benchmarks.

compare_cmd() {  # SRC DST: the command line of a comparison, into the array cmd
  cmd=("$K" --headless /SRC "$1" /DST "$2" /SIZE /DATE /CMP)
}

# The page cache dropped before each run of a cold measurement.
drop_caches="sync && echo 3 > /proc/sys/vm/drop_caches"
can_drop_caches() { [ "$(id -u)" -eq 0 ] && sh -c "$drop_caches" 2> /dev/null; }

bench_scan() {  # NAME [cold]: scan-NAME (Kalidor) and find-NAME, with "-cold" for cold
  local n="$1" mode="${2:-warm}" suffix="" setup=()
  ensure_tree "$n" || return
  if [ "$mode" = cold ]; then
    suffix="-cold" setup=(--setup "$drop_caches")
  else
    warm "$out/tree-$n/data"
  fi
  rm -f "$work/scan-$n.nst"
  measure "scan-$n$suffix" "${setup[@]}" --stdout "$res/scan-$n.out" -- \
    "$K" --headless /SRC "$out/tree-$n/data/" "$work/scan-$n.nst" /EXIT
  measure "find-$n$suffix" "${setup[@]}" --stdout "$work/find-$n.txt" -- find "$out/tree-$n/data" -printf '%P\t%s\t%T@\n'
}

# The stat-ing finder: fd on as many threads as there are processors, with a
# filter on the time so that it looks up every entry as the scan does.
bench_fd() {  # NAME [cold]: fd-NAME
  local n="$1" mode="${2:-warm}" suffix="" setup=()
  [ "$mode" = cold ] && suffix="-cold" setup=(--setup "$drop_caches")
  [ "$mode" = cold ] || warm "$out/tree-$n/data"
  measure "fd-$n$suffix" "${setup[@]}" --stdout "$work/fd-$n.txt" -- \
    fdfind -j "$processors" -u --changed-before 2100-01-01 . "$out/tree-$n/data"
}

check_fd() {  # NAME: fd found as many entries as the snapshot holds
  same="ok"
  local found; found=$(wc -l < "$work/fd-$1.txt")
  # fd leaves out the folder itself, which the snapshot holds.
  [ "$((found + 1))" = "$(entries_of "$work/scan-$1.nst")" ] ||
    differ "fd $1: found $found entries, the snapshot holds $(entries_of "$work/scan-$1.nst")"
}

# The least a parallel walk does (bench/walker.cpp): getdents64 and the
# scan's one lookup per entry on as many threads as the scan, nothing else.
bench_walker() {  # NAME [cold]: walk-NAME
  local n="$1" mode="${2:-warm}" suffix="" setup=()
  [ "$mode" = cold ] && suffix="-cold" setup=(--setup "$drop_caches")
  [ "$mode" = cold ] || warm "$out/tree-$n/data"
  measure "walk-$n$suffix" "${setup[@]}" --stdout "$work/walk-$n.txt" -- \
    "$W" --threads "$processors" "$out/tree-$n/data"
}

check_walker() {  # NAME: the walker found as many entries as the snapshot holds
  same="ok"
  local found; found=$(sed -n 's/^entries=//p' "$work/walk-$1.txt")
  # The walker counts what lies below the folder; the snapshot holds it too.
  [ "$((${found:-0} + 1))" = "$(entries_of "$work/scan-$1.nst")" ] ||
    differ "walker $1: found ${found:-no} entries, the snapshot holds $(entries_of "$work/scan-$1.nst")"
}

# scan_rows NAME LABEL FIND-TARGET [FD-TARGET] [cold]: the rows of one tree.
scan_rows() {
  local n="$1" label="$2" find_target="$3" fd_target="$4" mode="${5:-warm}" suffix=""
  [ "$mode" = cold ] && suffix="-cold"
  bench_scan "$n" "$mode" || return
  check_scan "$n" "$work/scan-$n.nst"
  row "scan $label $mode (vs find)" "$(entries_of "$out/tree-$n.expected.nst")" "scan-$n$suffix" "find-$n$suffix" \
    "$(div "${T[scan-$n$suffix]}" "${T[find-$n$suffix]}")" "$find_target" "$same"
  [ -n "$fd_target" ] || return 0
  bench_fd "$n" "$mode"
  check_fd "$n"
  row "scan $label $mode (vs fdfind -j $processors)" "$(entries_of "$out/tree-$n.expected.nst")" "scan-$n$suffix" \
    "fd-$n$suffix" "$(div "${T[scan-$n$suffix]}" "${T[fd-$n$suffix]}")" "$fd_target" "$same"
  bench_walker "$n" "$mode"
  check_walker "$n"
  row "scan $label $mode (vs walker)" "$(entries_of "$out/tree-$n.expected.nst")" "scan-$n$suffix" \
    "walk-$n$suffix" "$(div "${T[scan-$n$suffix]}" "${T[walk-$n$suffix]}")" 1.2 "$same"
}

# Whether the cold rows can run: a note when --cold cannot drop the cache.
cold_rows() {
  [ "$cold" = 1 ] || return 1
  can_drop_caches && return 0
  notes+=("--cold: the page cache cannot be dropped (needs root and a writable /proc/sys/vm/drop_caches), so no cold rows")
  cold=0
  return 1
}

bench_compare() {  # NAME: cmp-NAME (Kalidor) and comm-NAME
  local n="$1" p="$out/pair-$1"
  ensure_pair "$n" || return
  warm "$p.mutated.nst" "$p.base.nst"
  compare_cmd "$p.mutated.nst" "$p.base.nst"
  measure "cmp-$n" --stdout "$res/cmp-$n.out" -- "${cmd[@]}" /EXIT
  measure "comm-$n" --stdout /dev/null --env LC_ALL=C -- comm -3 --nocheck-order "$p.mutated.nst" "$p.base.nst"
}

bench_scripts() {  # NAME: mkbat-NAME (compare + MKBAT)
  local n="$1" p="$out/pair-$1" t="$work/transfer-$1"
  ensure_pair "$n" || return
  compare_cmd "$p.mutated.nst" "$p.base.nst"
  measure "mkbat-$n" --stdout "$res/mkbat-$n.out" --setup "rm -rf '$t' && mkdir -p '$t'" -- \
    "${cmd[@]}" /MKBAT "$t/P_" /EXIT
}

bench_normalize() {  # NAME: norm-NAME (Kalidor) and sort-NAME
  local n="$1" p="$out/pair-$1"
  ensure_pair "$n" || return
  warm "$p.shuffled.nst"
  measure "norm-$n" --stdout "$res/norm-$n.out" --setup "cp '$p.shuffled.nst' '$work/norm-$n.nst'" -- \
    "$K" --headless /NORM "$work/norm-$n.nst" /EXIT
  measure "sort-$n" --stdout "$work/sort-$n.txt" --env LC_ALL=C -- sort "$p.shuffled.nst"
}

run_scan() {
  scan_rows main balanced 0.25 1.5 || return
  if cold_rows; then scan_rows main balanced 0.5 1.5 cold; fi
}

# The deep tree with mixed names (most folders 5 to 10 levels deep).
run_deep() {
  scan_rows deep deep 0.4 1.2 || return
  if cold_rows; then scan_rows deep deep 0.5 1.2 cold; fi
}

# The whole job: both trees scanned (at once, as the command line does) and
# compared by size, against rsync's dry run of the same pair by size.
run_job() {
  ensure job "data balanced $main_files $main_folders $diffs" make_job_trees || return
  local src="$out/job/mutated/data" dst="$out/job/base/data" entries=""
  if ! command -v rsync > /dev/null; then
    problem "job: rsync is not installed, so no row"
    return 0
  fi
  warm "$src" "$dst"
  measure job-kalidor --stdout "$res/job-kalidor.out" --setup "rm -f '$work/job-src.nst' '$work/job-dst.nst'" -- \
    "$K" --headless /SRC "$src/" "$work/job-src.nst" /DST "$dst/" "$work/job-dst.nst" /SIZE /CMP /EXIT
  measure job-rsync --stdout "$work/job-rsync.txt" -- rsync -rn --delete -i --size-only "$src/" "$dst/"
  same="-"
  if ok job-kalidor; then
    check_stats "whole job" "$res/job-kalidor.out" "$(job_expected "$work/job-src.nst" "$work/job-rsync.txt")"
    entries=$(( $(entries_of "$work/job-src.nst") + $(entries_of "$work/job-dst.nst") ))
  fi
  row "whole job: 2 scans, compare (vs rsync -n)" "$entries" job-kalidor job-rsync \
    "$(div "${T[job-kalidor]}" "${T[job-rsync]}")" 0.2 "$same"
}

# job_expected SOURCE-NST RSYNC-OUTPUT: the statistics line that rsync's
# itemized changes call for: a new file is ToRight, one of another size
# Unequal, a file deleted ToLeft, every other file of Source Equal.
job_expected() {
  [ -s "$2" ] || return 0
  local files new changed deleted
  files=$(awk -F'\t' 'NR > 1 && $1 !~ /\\\r?$/' "$1" | wc -l)
  new=$(grep -c '^>f+++++++++ ' "$2")
  changed=$(grep -c '^>f\.s' "$2")
  deleted=$(grep '^\*deleting ' "$2" | grep -vc '/$')
  echo "Equal: $((files - new - changed))  Unequal: $changed  ToRight: $new  ToLeft: $deleted  Excuded: 0"
}

run_compare() {
  run_compare_half
  bench_compare main || return
  check_stats "compare main" "$res/cmp-main.out" "$(expect main stats)"
  row "compare, $diffs differences (vs comm)" "$(entries_of "$out/pair-main.base.nst")" cmp-main comm-main \
    "$(div "${T[cmp-main]}" "${T[comm-main]}")" 2.0 "$same"
  [ "$(sed -n 's/^expected=//p' "$out/pair-main.manifest")" = "$(expect main stats)" ] ||
    problem "the generator's manifest and comm disagree: $out/pair-main.manifest $out/pair-main.expect"
}

# name_average PAIR: the mean length in bytes of the names that the rows of
# the pair's differing entries hold (a file: its bare name, once for both
# sides of an Unequal pair; a folder of one side only: its path relative to
# the root with the trailing backslash), worked out with sort and comm on the
# lines with full paths, and "mean count" kept beside the pair.
name_average() {
  local p="$out/pair-$1" t="$work/names-$1" cache="$out/pair-$1.names"
  if [ ! -s "$cache" ] || [ "$cache" -ot "$p.base.nst" ] || [ "$cache" -ot "$p.mutated.nst" ]; then
    expand_nst "$p.mutated.nst" > "$t.src" && expand_nst "$p.base.nst" > "$t.dst" || return 1
    LC_ALL=C comm -3 "$t.src" "$t.dst" | sed 's/^\t//' | cut -f1,2 | LC_ALL=C sort -u |
      LC_ALL=C awk -F'\t' '$1 == "D" { n++; bytes += length($2); next }
        { name = $2; sub(/.*\\/, "", name); n++; bytes += length(name) }
        END { if (n > 0) printf "%.1f %d\n", bytes / n, n }' > "$cache"
    rm -f "$t".*
  fi
  cat "$cache"
}

# A pair of which about half the entries differ: time against comm, and the
# peak memory above the empty comparison per differing entry (file rows and
# the folders of one side only), whose target is 40 bytes and the mean name.
run_compare_half() {
  ensure empty "headers" make_empty && bench_compare half || return
  check_stats "compare half" "$res/cmp-half.out" "$(expect half stats)"
  row "compare, half differing (vs comm)" "$(entries_of "$out/pair-half.base.nst")" cmp-half comm-half \
    "$(div "${T[cmp-half]}" "${T[comm-half]}")" 1.5 "$same"
  ok mem-empty || { compare_cmd "$out/empty-a.nst" "$out/empty-b.nst"; measure mem-empty --stdout /dev/null -- "${cmd[@]}" /EXIT; }
  local m="$out/pair-half.manifest" differing per=""
  differing=$(awk -F= '$1 ~ /^(new_files|removed_files|changed_size|changed_time|new_folders|new_folder_files|removed_folders|removed_folder_files)$/ { n += $2 } END { print n }' "$m")
  ok cmp-half && ok mem-empty && per=$(awk -v a="${R[cmp-half]}" -v b="${R[mem-empty]}" -v n="$differing" 'BEGIN { if (n > 0) printf "%.0f", (a - b) * 1024 / n }')
  local names mean counted target=""
  names="$(name_average half)" mean="${names% *}" counted="${names#* }"
  if [ -z "$names" ] || [ "$counted" != "$differing" ]; then
    problem "compare half: the names counted ($counted) are not the manifest's $differing differing entries"
  else
    target=$(awk -v m="$mean" 'BEGIN { printf "%.1f", 40 + m }')
    notes+=("compare half: the differing entries' names average $mean bytes; B per diff target 40 + $mean")
  fi
  row "compare, half differing: B per diff" "$differing" cmp-half mem-empty "$per" "${target:-0}" "$same"
}

# bench_identical: mem-identical (the base snapshot of the main pair against
# a copy of it) and mem-empty (two snapshots of a header line each).
bench_identical() {
  ensure_pair main && ensure empty "headers" make_empty || return
  local p="$out/pair-main"
  cp "$p.base.nst" "$work/identical.nst"
  warm "$p.base.nst" "$work/identical.nst"
  compare_cmd "$p.base.nst" "$work/identical.nst"
  measure mem-identical --stdout "$res/mem-identical.out" -- "${cmd[@]}" /EXIT
  rm -f "$work/identical.nst"
  compare_cmd "$out/empty-a.nst" "$out/empty-b.nst"
  measure mem-empty --stdout "$res/mem-empty.out" -- "${cmd[@]}" /EXIT
}

run_memory() {
  ok mem-identical || bench_identical || return
  local p="$out/pair-main" base_files extra=""
  base_files=$(sed -n 's/^base_files=//p' "$p.manifest")
  if ok mem-identical && ok mem-empty; then
    extra=$(awk -v a="${R[mem-identical]}" -v b="${R[mem-empty]}" 'BEGIN { printf "%.1f", (a - b) / 1024 }')
  fi
  check_stats "compare identical" "$res/mem-identical.out" \
    "Equal: $base_files  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 0"
  row "compare identical: MiB above empty" "$(entries_of "$p.base.nst")" mem-identical mem-empty "$extra" 32 "$same"
}

# ---------------------------------------------------------------------------
# The large group: the comparison, /MKBAT and /NST of the 1%- and of the
# half-differing pair of the main size, each against the same command on the
# pair of a tenth of the size (made the same way) in the same run: time per
# entry (linear in the size), peak memory above the empty comparison per
# differing entry (linear in the differences); and the identical pair of the
# main size (memory flat). Snapshots alone, no folder tree on disk.

bench_nst() {  # NAME: nst-NAME (compare + NST), its SrcDiff.nst and DstDiff.nst kept
  local n="$1" p="$out/pair-$1"
  ensure_pair "$n" || return
  compare_cmd "$p.mutated.nst" "$p.base.nst"
  measure "nst-$n" --stdout "$res/nst-$n.out" -- "${cmd[@]}" /NST /EXIT
  mv -f "$build/SrcDiff.nst" "$work/nst-$n.src.nst" 2> /dev/null
  mv -f "$build/DstDiff.nst" "$work/nst-$n.dst.nst" 2> /dev/null
}

check_nst() {  # PAIR: the file lines of SrcDiff.nst and DstDiff.nst against comm's counts
  local pair="$1" bad="" side word n wanted
  same="ok"
  for side in src:copy dst:del; do
    word="${side#*:}" wanted="$(expect "$pair" "$word")"
    n=$(awk -F'\t' 'NR > 1 && $1 !~ /\\\r?$/' "$work/nst-$pair.${side%%:*}.nst" 2> /dev/null | wc -l)
    [ -s "$work/nst-$pair.${side%%:*}.nst" ] && [ "$n" = "$wanted" ] || bad+=" ${side%%:*} $n/$wanted"
  done
  [ -z "$bad" ] || differ "NST $pair: file lines written/expected:$bad"
  rm -f "$work/nst-$pair.src.nst" "$work/nst-$pair.dst.nst"
}

differing_of() {  # PAIR: differing entries of the manifest (file rows and folders of one side)
  awk -F= '$1 ~ /^(new_files|removed_files|changed_size|changed_time|new_folders|new_folder_files|removed_folders|removed_folder_files)$/ { n += $2 } END { print n }' "$out/pair-$1.manifest"
}

bytes_per_diff() {  # KNAME PAIR: peak memory above mem-empty per differing entry
  ok "$1" && ok mem-empty &&
    awk -v a="${R[$1]}" -v b="${R[mem-empty]}" -v n="$(differing_of "$2")" 'BEGIN { if (n > 0) printf "%.1f", (a - b) * 1024 / n }'
}

# large_rows KIND LABEL BIG SMALL CHECK: the per-entry row and the
# bytes-per-difference row of KIND (cmp, mkbat, nst) on pairs BIG and SMALL.
large_rows() {
  local kind="$1" label="$2" big="$3" small="$4" check="$5" e eb bpd bpds
  e=$(entries_of "$out/pair-$big.base.nst") eb=$(entries_of "$out/pair-$small.base.nst")
  same="-"
  if ok "$kind-$small"; then "$check" "$small"; fi
  local small_same="$same"
  same="-"
  if ok "$kind-$big"; then "$check" "$big"; fi
  [ "$small_same" = DIFF ] && same="DIFF"
  row "$label / tenth, per entry" "$e/$eb" "$kind-$big" "$kind-$small" \
    "$(per_entry_ratio "${T[$kind-$big]:-}" "$e" "${T[$kind-$small]:-}" "$eb")" 1.3 "$same"
  bpd=$(bytes_per_diff "$kind-$big" "$big") bpds=$(bytes_per_diff "$kind-$small" "$small")
  row "$label: B per diff / tenth" "$(differing_of "$big")/$(differing_of "$small")" "$kind-$big" "$kind-$small" \
    "$(div "$bpd" "$bpds")" 1.3 "$same"
  notes+=("$label: ${bpd:--} bytes of peak memory above the empty comparison per differing entry (the tenth: ${bpds:--})")
}

# bench_wiping_scripts NAME: mkbat-NAME as bench_scripts, with --allow-wipe:
# the half-differing pair's scripts delete more than half the Destination's
# files, which the program asks about (and the command line answers No).
bench_wiping_scripts() {
  local n="$1" p="$out/pair-$1" t="$work/transfer-$1"
  ensure_pair "$n" || return
  compare_cmd "$p.mutated.nst" "$p.base.nst"
  measure "mkbat-$n" --stdout "$res/mkbat-$n.out" --setup "rm -rf '$t' && mkdir -p '$t'" -- \
    "${cmd[0]}" --allow-wipe "${cmd[@]:1}" /MKBAT "$t/P_" /EXIT
}

check_compare() { check_stats "compare $1" "$res/cmp-$1.out" "$(expect "$1" stats)"; }
check_mkbat() { check_scripts "$1" "$work/transfer-$1"; }

run_large() {
  local pair small label
  ensure empty "headers" make_empty || return
  ok mem-empty || { compare_cmd "$out/empty-a.nst" "$out/empty-b.nst"; measure mem-empty --stdout /dev/null -- "${cmd[@]}" /EXIT; }
  for pair in main half; do
    small=tenth label="large 1%"
    [ "$pair" = half ] && small=tenth-half label="large half"
    ensure_pair "$pair" && ensure_pair "$small" || return
    warm "$out/pair-$pair.mutated.nst" "$out/pair-$pair.base.nst" "$out/pair-$small.mutated.nst" "$out/pair-$small.base.nst"
    ok "cmp-$pair" || bench_compare "$pair"
    bench_compare "$small"
    large_rows cmp "$label compare" "$pair" "$small" check_compare
    ok "mkbat-$pair" || bench_wiping_scripts "$pair"
    bench_wiping_scripts "$small"
    large_rows mkbat "$label MKBAT" "$pair" "$small" check_mkbat
    rm -rf "$work/transfer-$pair" "$work/transfer-$small"   # tens of bytes a differing entry
    bench_nst "$pair"
    bench_nst "$small"
    large_rows nst "$label NST" "$pair" "$small" check_nst
  done
  ok mem-identical || bench_identical || return
  local extra=""
  ok mem-identical && ok mem-empty &&
    extra=$(awk -v a="${R[mem-identical]}" -v b="${R[mem-empty]}" 'BEGIN { printf "%.1f", (a - b) / 1024 }')
  check_stats "compare identical" "$res/mem-identical.out" \
    "Equal: $(sed -n 's/^base_files=//p' "$out/pair-main.manifest")  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 0"
  row "large identical: MiB above empty" "$(entries_of "$out/pair-main.base.nst")" mem-identical mem-empty "$extra" 64 "$same"
}

run_normalize() {
  bench_normalize main || return
  check_normalize main "$work/norm-main.nst" "$work/sort-main.txt"
  row "normalize shuffled (vs sort)" "$(entries_of "$out/pair-main.base.nst")" norm-main sort-main \
    "$(div "${T[norm-main]}" "${T[sort-main]}")" 3.0 "$same"
}

script_cost() {  # NAME: (compare + MKBAT) - compare, in seconds
  ok "mkbat-$1" && ok "cmp-$1" && awk -v a="${T[mkbat-$1]}" -v b="${T[cmp-$1]}" 'BEGIN { printf "%.6f", a - b }'
}

run_scripts() {
  ok cmp-main || bench_compare main || return
  bench_scripts main
  local cost ratio=""
  cost=$(script_cost main)
  [ -n "$cost" ] && ratio=$(div "$cost" "${T[cmp-main]}")
  check_scripts main "$work/transfer-main"
  row "write scripts: extra / compare" "$(entries_of "$out/pair-main.base.nst")" mkbat-main cmp-main \
    "$ratio" 1.0 "$same"
  # The bytes the scripts are: the files /MKBAT wrote (scripts, twins, the
  # program copy) copied by cat into one file of the same folder and synced.
  local t="$work/transfer-main" all="$work/transfer-main.cat"
  measure catsync-main --stdout /dev/null --setup "rm -f '$all'" -- \
    sh -c "cat '$t'/* > '$all' && sync -f '$all'"
  rm -f "$all"
  ratio=""
  [ -n "$cost" ] && ok catsync-main && ratio=$(div "$cost" "${T[catsync-main]}")
  row "write scripts: extra / cat+sync" "$(entries_of "$out/pair-main.base.nst")" mkbat-main catsync-main \
    "$ratio" 1.2 "$same"
}

# exec_copy_rows NAME LABEL: the Source-Copy script of tree NAME against
# an empty Destination, run by Kalidor and by cp -p; then what the transfer
# record costs: Source-Copy and Dest-Copy with the record (as written) and
# the same scripts without their record line.
exec_copy_rows() {
  local n="$1" label="$2" t="$work/exec-transfer-$1" src="$out/tree-$1/data"
  local d="$work/exec-dest-$1"
  ensure_tree "$n" || return
  # The scripts of a comparison with an empty Destination folder: the
  # Source-Copy script copies every file of the tree into the transfer
  # folder, the Dest-Copy script every file from there into $d.
  rm -rf "$t" "$d" && mkdir -p "$t" "$d"
  printf '%s\\\r\n' "$(printf '%s' "$d" | tr / '\\')" > "$work/exec-dest-$n.nst"
  compare_cmd "$out/tree-$n.expected.nst" "$work/exec-dest-$n.nst"
  "${cmd[@]}" /MKBAT "$t/P_" /EXIT > "$res/exec-prepare-$n.out" 2> "$res/exec-prepare-$n.err" ||
    problem "execute $n: writing the scripts failed, see $res/exec-prepare-$n.err"
  for script in 1_Source-Copy 3_Dest-Copy; do
    grep -v '^:: Transfer record ' "$t/P_$script.bat" > "$t/plain-$script.bat"
  done
  warm "$src"
  measure "exec-plain-$n" --cwd "$t" --stdout /dev/null --setup "rm -rf '$t/data'" -- \
    ./kalidor /BAT plain-1_Source-Copy.bat /EXIT
  measure "exec-kalidor-$n" --cwd "$t" --stdout "$res/exec-kalidor-$n.out" \
    --setup "rm -rf '$t/data' '$t/P_1_Source-Copy.record'" -- ./kalidor /BAT P_1_Source-Copy.bat /EXIT
  # The runs without the record once more after those with it (and those of
  # Dest-Copy with it before and after those without): a copy of many files
  # costs more the more files the file system freed just before, so either
  # order alone would favour one side.
  measure "exec-plain2-$n" --cwd "$t" --stdout /dev/null --setup "rm -rf '$t/data'" -- \
    ./kalidor /BAT plain-1_Source-Copy.bat /EXIT
  # The reference makes its copies durable too: cp -p, then one sync of the
  # file system they went to (sync -f), since every copy the executor puts
  # in place is on the disk when the run ends.
  measure "exec-cp-$n" --cwd "$out/tree-$n" --stdout /dev/null \
    --setup "rm -rf '$work/exec-ref' && mkdir '$work/exec-ref'" -- \
    sh -c "sh '$out/tree-$n.cp.sh' && sync -f '$work/exec-ref'"
  rm -rf "$work/exec-ref"
  # The transfer folder now holds the last Source-Copy's files and record.
  measure "exec-in-$n" --cwd "$t" --stdout "$res/exec-in-$n.out" --setup "rm -rf '$d/data'" -- \
    ./kalidor /BAT P_3_Dest-Copy.bat /EXIT
  # The check is of the whole round: the transfer folder holds transfer
  # names (names a FAT disk cannot hold are changed there), the Destination
  # must be the Source again, names, sizes, modes, times and bytes.
  same="-"
  if ok "exec-kalidor-$n" && ok "exec-in-$n"; then check_copy "$d/data" "$src"; fi
  measure "exec-in-plain-$n" --cwd "$t" --stdout /dev/null --setup "rm -rf '$d/data'" -- \
    ./kalidor /BAT plain-3_Dest-Copy.bat /EXIT
  measure "exec-in2-$n" --cwd "$t" --stdout /dev/null --setup "rm -rf '$d/data'" -- \
    ./kalidor /BAT P_3_Dest-Copy.bat /EXIT
  rm -rf "$t/data" "$d"   # two copies of the Source tree
  local entries; entries=$(entries_of "$out/tree-$n.expected.nst")
  row "execute Source-Copy, $label (vs cp -p; sync)" "$entries" \
    "exec-kalidor-$n" "exec-cp-$n" "$(div "${T[exec-kalidor-$n]:-}" "${T[exec-cp-$n]:-}")" 1.0 "$same"
  # The medians of the side measured before and after the other, averaged.
  local with without
  with=$(mean "${T[exec-in-$n]:-}" "${T[exec-in2-$n]:-}")
  row "execute Dest-Copy, $label (vs cp -p; sync)" "$entries" \
    "exec-in-$n" "exec-cp-$n" "$(div "$with" "${T[exec-cp-$n]:-}")" 1.0 "$same"
  without=$(mean "${T[exec-plain-$n]:-}" "${T[exec-plain2-$n]:-}")
  row "Source-Copy, $label: record / none" "$entries" \
    "exec-kalidor-$n" "exec-plain-$n" "$(div "${T[exec-kalidor-$n]:-}" "$without")" 1.1 "$same"
  row "Dest-Copy, $label: record / none" "$entries" \
    "exec-in-$n" "exec-in-plain-$n" "$(div "$with" "${T[exec-in-plain-$n]:-}")" 1.1 "$same"
}

# The Dest-Del script of an empty Source against a copy of the small-file
# tree (its snapshot scanned from the copy, so that the conflict guard finds
# every file as recorded), run by Kalidor and by rm -rf; the copy is made
# anew before each run.
exec_delete_row() {
  local t="$work/exec-delete" d="$work/delete-tree" src="$out/tree-source/data"
  ensure_tree source || return
  rm -rf "$t" "$d" && mkdir -p "$t" "$d" && cp -a "$src" "$d/data" || return
  "$K" --headless /SRC "$d/data/" "$t/dest.nst" /EXIT > "$res/exec-delete-scan.out" 2>&1 &&
    "$K" --headless --allow-wipe /SRC "$out/empty-a.nst" /DST "$t/dest.nst" /SIZE /DATE /CMP \
      /MKBAT "$t/P_" /EXIT > "$res/exec-delete-prepare.out" 2> "$res/exec-delete-prepare.err" ||
    problem "execute delete: writing the scripts failed, see $res/exec-delete-prepare.err"
  local fresh="rm -rf '$d/data' && cp -a '$src' '$d/data'"
  measure exec-del-kalidor --cwd "$t" --stdout "$res/exec-del-kalidor.out" --setup "$fresh" -- \
    ./kalidor /BAT P_2_Dest-Del.bat /EXIT
  same="-"
  if ok exec-del-kalidor; then
    same="ok"
    [ ! -e "$d/data" ] || differ "execute delete: the Dest-Del script left $d/data: find $d/data"
  fi
  measure exec-del-rm --stdout /dev/null --setup "$fresh" -- rm -rf "$d/data"
  rm -rf "$d"
  row "execute Dest-Del, small files (vs rm -rf)" "$(entries_of "$out/tree-source.expected.nst")" \
    exec-del-kalidor exec-del-rm "$(div "${T[exec-del-kalidor]:-}" "${T[exec-del-rm]:-}")" 1.0 "$same"
}

run_execute() {
  ensure empty "headers" make_empty || return
  exec_copy_rows source "small files" || return
  exec_copy_rows large "large files"
  exec_delete_row
}

# Per-entry cost on a skewed shape against the balanced shape of about the
# same number of entries.
per_entry_ratio() {  # SECONDS ENTRIES BALANCED-SECONDS BALANCED-ENTRIES
  [ -n "$1" ] && [ -n "$3" ] &&
    awk -v k="$1" -v ke="$2" -v b="$3" -v be="$4" 'BEGIN { if (b > 0 && ke > 0) printf "%.2f", (k / ke) / (b / be) }'
}

# shapes BENCH: runs the function BENCH on the balanced shape and on each
# skewed shape; `skewed` gets the skewed shapes that have their data (none
# when the balanced shape has not: nothing to compare with).
skewed=()
shapes() {
  local shape
  skewed=()
  if ! "$1" small; then problem "scaling: $1 has no data for the balanced shape, so no rows"; return 0; fi
  for shape in skewdirs skewfiles; do
    if "$1" "$shape"; then skewed+=("$shape"); else problem "scaling: $1 has no data for $shape, so no row"; fi
  done
}

# skewed_row LABEL KNAME BALANCED-KNAME SECONDS BALANCED-SECONDS: the row of
# the skewed shape with $e entries against the balanced one with $eb.
skewed_row() {
  row "$1" "$e/$eb" "$2" "$3" "$(per_entry_ratio "$4" "$e" "$5" "$eb")" 1.5 "$same"
}

bench_compare_scripts() { bench_compare "$1" && bench_scripts "$1"; }

run_scaling() {
  local shape e eb reference="" stats_same
  shapes bench_scan
  for shape in "${skewed[@]}"; do
    e=$(entries_of "$out/tree-$shape.expected.nst") eb=$(entries_of "$out/tree-small.expected.nst")
    check_scan "$shape" "$work/scan-$shape.nst"
    skewed_row "scan $shape / balanced, per entry" "scan-$shape" scan-small "${T[scan-$shape]:-}" "${T[scan-small]:-}"
    reference+=" find $shape $(per_entry_ratio "${T[find-$shape]:-}" "$e" "${T[find-small]:-}" "$eb");"
  done
  shapes bench_normalize
  for shape in "${skewed[@]}"; do
    e=$(entries_of "$out/pair-$shape.base.nst") eb=$(entries_of "$out/pair-small.base.nst")
    check_normalize "$shape" "$work/norm-$shape.nst" "$work/sort-$shape.txt"
    skewed_row "normalize $shape / balanced" "norm-$shape" norm-small "${T[norm-$shape]:-}" "${T[norm-small]:-}"
    reference+=" sort $shape $(per_entry_ratio "${T[sort-$shape]:-}" "$e" "${T[sort-small]:-}" "$eb");"
  done
  shapes bench_compare_scripts
  for shape in "${skewed[@]}"; do
    e=$(entries_of "$out/pair-$shape.base.nst") eb=$(entries_of "$out/pair-small.base.nst")
    check_stats "compare $shape" "$res/cmp-$shape.out" "$(expect "$shape" stats)"
    stats_same="$same"
    check_scripts "$shape" "$work/transfer-$shape"
    [ "$stats_same" = ok ] || same="DIFF"
    skewed_row "write scripts $shape / balanced" "mkbat-$shape" mkbat-small "$(script_cost "$shape")" "$(script_cost small)"
  done
  if [ -n "$reference" ]; then notes+=("the reference tools' own per-entry ratios on the skewed shapes:$reference"); fi
}

# The window's rows (bench/window.cpp, offscreen, one run with its own
# repetitions): the view of the comparison of the main size with half the
# files differing, each row against its own target.
run_window() {
  local wb="$build/bench/kalidor_bench_window" shown
  if [ ! -x "$wb" ]; then
    problem "window: kalidor_bench_window was not built (a build without Qt 6), so no rows"
    return 0
  fi
  log "measuring the window ..."
  "${pin[@]}" env TZ=UTC QT_QPA_PLATFORM=offscreen "$wb" "$main_files" 50 \
    > "$res/window.out" 2> "$res/window.err"
  shown="$(sed -n 's/^rows \([0-9]*\);.*/\1/p' "$res/window.out")"
  if [ -z "$shown" ]; then
    problem "window: the benchmark printed no rows, see $res/window.err"
    return 0
  fi
  # Its lines: MEASURE... VALUE UNIT TARGET UNIT RESULT.
  local line
  while IFS= read -r line; do
    rows+=("$(awk -v shown="$shown" '{
      what = "window: " $1; for (i = 2; i <= NF - 5; i++) what = what " " $i
      if ($NF != "PASS") failed = 1
      printf "%-38s %15s %9s %8s %9s %8s %8s %8s %-6s %s", what, shown, "-", "-", "-", "-",
        $(NF - 4) " " $(NF - 3), "<= " $(NF - 2) " " $(NF - 1), $NF, "-"
    }' <<< "$line")")
    [ "${line##* }" = PASS ] || failed=1
  done < <(sed -n '/^measure /,$p' "$res/window.out" | tail -n +2)
  notes+=("window: $(sed -n 's/^folder tree of \([0-9]*\) folder rows.*/the folder tree of \1 folder rows/p' "$res/window.out"); the comparison and its rows: bench/README.md, The window")
}

# ---------------------------------------------------------------------------

build_all || { log "build failed"; exit 1; }
[ "$trees_left_out" = 1 ] && notes+=("above $trees_up_to files the groups with folder trees on disk (scan, deep, job, execute, scaling) are left out; --only names them when wanted")
for group in scan deep job compare memory normalize scripts execute scaling large window; do
  if wanted "$group" && ! "run_$group"; then
    problem "$group: no data for its benchmark, so no row (see the log above)"
  fi
done
print_table
exit "$failed"
