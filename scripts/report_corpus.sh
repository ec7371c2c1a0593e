#!/usr/bin/env bash
# Runs zorvex over a fixed corpus of databases and command lines and keeps
# each run's standard output, standard error and exit status, so that two
# builds can be compared byte for byte:
#
#   scripts/report_corpus.sh OUT_DIR [BUILD_DIR]
#   diff -r OUT_A OUT_B
#
# Environment: ZORVEX (default BUILD_DIR/zorvex) names the program to run;
# the databases are made with BUILD_DIR's vxdb and bench/make_bench_db.
# Databases: the sample data (build/data), the generated benchmark
# database, and the 979 real sets of the shared element file in five
# databases of at most 198 satellites, with several stations. Times: from
# the elements' epochs to 100,000 days later. Decimal, formatted, minutes
# (-m) and display-zone (-z) reports.
set -euo pipefail
out=${1:?usage: report_corpus.sh OUT_DIR [BUILD_DIR]}
build=${2:-build}
src=$(cd "$(dirname "$0")/.." && pwd)
zorvex=$(realpath "${ZORVEX:-$build/zorvex}")
vxdb=$(realpath "$build/tools/vxdb")
tle=$src/tests/data/elements-2018-01.tle
mkdir -p "$out"
out=$(realpath "$out")

# The data directories, under one scratch directory.
work=$(mktemp -d /tmp/zrc.XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/s" "$work/b"
cp "$build/data/VX.ORB" "$build/data/VX.QTH" "$work/s/"
"$build/bench/make_bench_db" "$tle" "$work/b" >/dev/null
printf 'HOME, 50, 10, 300\nPOLE, 89.5, 0, 0\nSOUTH, -33.9, 18.4, 10\nQUITO, -0.2, -78.5, 2850\n' >"$work/st.txt"
# The real sets, 3 lines each, in chunks of 195 satellites.
split -l 585 -d "$tle" "$work/chunk."
n=0
for f in "$work"/chunk.*; do
  mkdir -p "$work/r$n"
  "$vxdb" orb -o "$work/r$n/VX.ORB" -g r "$f" >/dev/null 2>&1
  "$vxdb" qth -o "$work/r$n/VX.QTH" "$work/st.txt" >/dev/null 2>&1
  n=$((n + 1))
done

i=0
run() {  # run DATA_DIR ENV... -- ARGS...
  local dir=$1; shift
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  printf "%s\n" "${dir#"$work"/} ${envs[*]} -- $*" >"$out/$i.cmd"
  set +e
  env -i PATH=/usr/bin:/bin "${envs[@]}" VANTORIX="$dir" "$zorvex" "$@" >"$out/$i.out" 2>"$out/$i.err"
  echo $? >"$out/$i.status"
  set -e
  i=$((i + 1))
}

s=$work/s
for t in 58139 58139.37 58140.2 58145.5; do
  run $s -- -d -n 10 -g '*' -t $t
  run $s -- -n 5 -g '*' -t $t
  run $s -- -m -n 3 -g '*' -t $t
  run $s TZ=EST5EDT -- -z -n 3 -g '*' -t $t
  run $s -- -e 10 -n 5 -g '*' -t $t
  run $s -- -l 10 -n 5 -g '*' -t $t
  run $s -- -e 40 -d -n 5 -g '*' -t $t
  run $s LANG=C.UTF-8 -- -n 2 -g a -t $t
done
run $s -- -e 80 -n 2 -g a -t 58139
run $s -- -e 80 -l 15 -n 2 -g a -t 58139
run $s -- -o 7 -n 30 -d -g '*' -t 58139
run $s -- -o 1 -n 2 -g '*' -t 58139
for st in $(grep -v '^#' "$src/data/stations.txt" | cut -d, -f1 | tr ' ' '_'); do
  run $s -- -d -n 5 -g '*' -s "${st//_/ }" -t 58139.5
done
run $s -- -d -t 58139 "ISS (ZARYA)" "GOES 16" HIMAWARI-8 "iss (zarya)" "NO SUCH"
run $s -- -t 58139 -n 2 -g a
run $s --
run $s -- -x
run $s -- -e 91 -g a
run $s -- -s NOWHERE -g a
run $s -- -t 1e14 -g '*'
run $s -- -d -t 99999999 -n 3 -g '*'
run "$work/b" -- -d -n 10 -g '*' -t 58140
run "$work/b" -- -n 10 -g '*' -t 58140
for ((k = 0; k < n; k++)); do
  for dt in 0 1.3 10 100 1000 10000 100000; do
    t=$(awk -v d=$dt 'BEGIN { printf "%.4f", 58139 + d }')
    run "$work/r$k" -- -d -n 20 -g '*' -t $t
    run "$work/r$k" -- -d -n 3 -g '*' -s SOUTH -t $t
  done
  run "$work/r$k" -- -n 3 -g '*' -s POLE -t 58140
  run "$work/r$k" -- -m -n 3 -g '*' -s QUITO -t 58140
done
# The formatted report, minutes and the display zone over the real sets
# and the benchmark database, from the epochs to 100,000 days later.
for ((k = 0; k < n; k++)); do
  for dt in 0 0.77 10 1000 100000; do
    t=$(awk -v d=$dt 'BEGIN { printf "%.4f", 58139 + d }')
    run "$work/r$k" -- -n 10 -g '*' -t $t
    run "$work/r$k" -- -m -n 4 -g '*' -s HOME -t $t
    run "$work/r$k" TZ=EST5EDT -- -z -n 4 -g '*' -s SOUTH -t $t
  done
done
for t in 58140 58140.61 68140; do
  run "$work/b" -- -m -n 20 -g '*' -t $t
  run "$work/b" TZ=Asia/Kolkata -- -z -n 20 -g '*' -t $t
  run "$work/b" -- -d -n 30 -g '*' -t $t
done
echo "report_corpus: $i runs in $out"
