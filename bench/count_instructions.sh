#!/usr/bin/env bash
# Counts the instructions of whole runs of zorvex with callgrind
# (valgrind --tool=callgrind), per run and per pass, on two workloads:
#
#   bench     the generated database of run_whole.sh (198 satellites of
#             mixed orbits, bench/make_bench_db), reference time 58140:
#               -d -n 50 -g '*'    (decimal report)
#               -n 100 -g '*'      (formatted report, run_whole.sh's case)
#   real      the real element sets of tests/data/elements-2018-01.tle in
#             databases of at most 198 satellites (vxdb orb -g r, no
#             VX.QTH: the default station), reference time 58139:
#               -d -n 50 -g '*'    (summed over the databases)
#   start-up  one satellite, one pass, of the benchmark database
#
# A pass is a report line with an AOS and a LOS time. Instruction counts
# are exact and repeatable (the same binary gives the same count), so
# two builds compare by these figures alone.
#
# Usage: bench/count_instructions.sh [BUILD_DIR]
# Environment:
#   ZORVEX      the program to count (default BUILD_DIR/zorvex)
#   KEEP_DIR    when set, callgrind's output files are left there
#               (callgrind_annotate FILE shows the profile)
set -euo pipefail
build=${1:-build}
src=$(cd "$(dirname "$0")/.." && pwd)
zorvex=$(realpath "${ZORVEX:-$build/zorvex}")
vxdb=$(realpath "$build/tools/vxdb")
tle=$src/tests/data/elements-2018-01.tle
command -v valgrind >/dev/null || { echo "count_instructions.sh: valgrind not installed" >&2; exit 1; }

# The data directories, under one scratch directory.
work=$(mktemp -d /tmp/zci.XXXXXX)
trap 'rm -rf "$work"' EXIT
keep=${KEEP_DIR:-$work/cg}
mkdir -p "$keep" "$work/b"
first=$("$build/bench/make_bench_db" "$tle" "$work/b")
split -l 594 -d "$tle" "$work/chunk."   # 198 satellites of 3 lines each
dbs=()
for f in "$work"/chunk.*; do
  d=$work/r${f##*.}
  mkdir -p "$d"
  "$vxdb" orb -o "$d/VX.ORB" -g r "$f" >/dev/null 2>&1
  dbs+=("$d")
done

# count NAME DATA_DIR ARGS...: runs one counted run in the background.
count() {
  local name=$1 dir=$2; shift 2
  (env -i PATH=/usr/bin:/bin VANTORIX="$dir" valgrind --tool=callgrind \
     --callgrind-out-file="$keep/$name.cg" "$zorvex" "$@" >"$work/$name.out" 2>"$work/$name.vg") &
}
count startup "$work/b" -t 58140 "$first"
count bench-d "$work/b" -d -n 50 -g '*' -t 58140
count bench-f "$work/b" -n 100 -g '*' -t 58140
for d in "${dbs[@]}"; do count "real-${d##*/}" "$d" -d -n 50 -g '*' -t 58139; done
wait

ir() { sed -n 's/^summary: *//p' "$keep/$1.cg"; }
# Pass lines: decimal "NAME AOS LOS EL" with both times, formatted lines
# with two time columns; "999999" lines and messages are not passes.
passes_decimal() { LC_ALL=C grep -Ec ' [0-9]+\.[0-9]{8} +[0-9]+\.[0-9]{8} -?[0-9]+$' "$work/$1.out" || true; }
passes_formatted() { LC_ALL=C grep -Ec '^.{38}  [ 0-9]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}   ' "$work/$1.out" || true; }

report() {  # report LABEL IR PASSES
  awk -v l="$1" -v ir="$2" -v p="$3" \
    'BEGIN { printf "%-40s %13.0f Ir %6d passes %9.0f Ir/pass\n", l, ir, p, (p > 0 ? ir / p : 0) }'
}
echo "program: $zorvex"
report "start-up (1 sat, 1 pass)" "$(ir startup)" "$(passes_formatted startup)"
report "bench -d -n 50 -g '*' -t 58140" "$(ir bench-d)" "$(passes_decimal bench-d)"
report "bench -n 100 -g '*' -t 58140" "$(ir bench-f)" "$(passes_formatted bench-f)"
total=0 np=0
for d in "${dbs[@]}"; do
  total=$((total + $(ir "real-${d##*/}")))
  np=$((np + $(passes_decimal "real-${d##*/}")))
done
report "real ${#dbs[@]} dbs -d -n 50 -g '*' -t 58139" "$total" "$np"
