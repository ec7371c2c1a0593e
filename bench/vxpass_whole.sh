#!/usr/bin/env bash
# Times whole runs of the planner on a catalogue workload and compares its
# cost per pass with zorvex's on the same satellites and stations:
#
#   vxpass   every set of the element file over the 13 sample stations,
#            7 days from MJD 58139, CSV to /dev/null, with -j 1 and with
#            each of the thread counts given (the family's model unless
#            MODEL=sgp4)
#   zorvex   the same sets in databases of 198 satellites, -d -n 50 -g '*'
#            -t 58139 over each sample station
#
# For each: the best wall time of RUNS runs, the passes, the cost per pass
# and the peak resident memory of one run.
#
# Usage: bench/vxpass_whole.sh [BUILD_DIR [RUNS [THREADS...]]]
#   defaults: build, 3, and 8 plus every core
# Environment:
#   ZORVEX_TLE  the element file (default tests/data/elements-2018-01.tle)
#   MODEL       zorvex (default) or sgp4
set -euo pipefail
build=${1:-build}
runs=${2:-3}
shift $(( $# > 2 ? 2 : $# ))
src=$(cd "$(dirname "$0")/.." && pwd)
tle=${ZORVEX_TLE:-$src/tests/data/elements-2018-01.tle}
model=${MODEL:-zorvex}
vxpass=$(realpath "$build/tools/vxpass")
vxdb=$(realpath "$build/tools/vxdb")
zorvex=$(realpath "$build/zorvex")
stations=$src/data/stations.txt
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(8 "$(nproc)")

work=$(mktemp -d /tmp/vxw.XXXXXX)
trap 'rm -rf "$work"' EXIT

# best SECONDS of a command over $runs runs (its output to /dev/null)
best() {
  local b=
  for _ in $(seq "$runs"); do
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    b=$(awk -v b="$b" -v t="$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')" \
        'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$b"
}
plan_args=(--model "$model" --stations "$stations" --from 58139 --days 7 --format csv)
plan() { "$vxpass" "${plan_args[@]}" "$@" "$tle"; }
# peak resident memory (KB) of one -j 1 run
peak_kb() { /usr/bin/time -f 'peak %M' "$vxpass" "${plan_args[@]}" -j 1 "$tle" 2>&1 >/dev/null | sed -n 's/^peak //p'; }
passes=$(plan -j "$(nproc)" 2>/dev/null | tail -n +2 | wc -l)
one=$(best plan -j 1)
echo "vxpass ($model model): $passes passes, 7 days, 13 stations"
awk -v t="$one" -v p="$passes" -v m="$(peak_kb)" \
  'BEGIN { printf "  -j 1    %7.2f s  %6.2f us/pass  peak %d MB\n", t, t / p * 1e6, m / 1024 }'
for n in "${threads[@]}"; do
  t=$(best plan -j "$n")
  awk -v t="$t" -v o="$one" -v n="$n" -v p="$passes" \
    'BEGIN { printf "  -j %-4d %7.2f s  %6.2f us/pass  %.2fx of -j 1 (%.2f of n)\n", n, t, t / p * 1e6, o / t, o / t / n }'
done

# zorvex on the same satellites: databases of 198 and each station.
split -l 594 -d "$tle" "$work/chunk."
dirs=()
for f in "$work"/chunk.*; do
  d=$work/db${f##*.}
  mkdir -p "$d"
  "$vxdb" orb -o "$d/VX.ORB" -g r "$f" >/dev/null 2>&1
  "$vxdb" qth -o "$d/VX.QTH" "$stations" >/dev/null 2>&1
  dirs+=("$d")
done
names=()
while IFS=, read -r name _; do
  case "$name" in '' | \#*) continue ;; esac
  names+=("$name")
done <"$stations"
every() {
  for name in "${names[@]}"; do
    for d in "${dirs[@]}"; do
      env -i PATH=/usr/bin:/bin VANTORIX="$d" "$zorvex" -d -n 50 -g '*' -t 58139 -s "$name"
    done
  done
}
zpasses=$(every | LC_ALL=C grep -Ec ' [0-9]+\.[0-9]{8} +[0-9]+\.[0-9]{8} -?[0-9]+$' || true)
zt=$(best every)
awk -v t="$zt" -v p="$zpasses" -v n="${#dirs[@]}" -v s="${#names[@]}" -v o="$one" -v vp="$passes" \
  'BEGIN { printf "zorvex: %d passes (%d databases x %d stations, -n 50)\n  %7.2f s  %6.2f us/pass; vxpass -j 1 costs %.2fx a pass\n",
           p, n, s, t, t / p * 1e6, (o / vp) / (t / p) }'
