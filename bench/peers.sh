#!/usr/bin/env bash
# The planner's cost per pass beside its peers' on one workload: the
# first SETS element sets of the real 2018 file over the 13 sample
# stations for DAYS days from 2018-01-21 0h UTC, horizon 0, one thread.
#
#   vxpass    -j 1, SGP4, CSV to /dev/null (the whole run)
#   skyfield  find_events, a call a satellite and station
#   sgp4      python-sgp4 on a 10 s grid shared by the stations (numpy);
#             whether its compiled extension is there is printed: the
#             Debian package runs SGP4 in Python, the package index's
#             wheel in C++, which is the fair comparison
#   ephem     PyEphem's next_pass, chained
#
# Prints the time a pass of each and vxpass's ratio to each peer.
# Usage: bench/peers.sh [BUILD_DIR [SETS [DAYS]]]   (build, 100, 1)
set -euo pipefail
build=${1:-build}
sets=${2:-100}
days=${3:-1}
src=$(cd "$(dirname "$0")/.." && pwd)
tle=$src/tests/data/elements-2018-01.tle
stations=$src/data/stations.txt
work=$(mktemp -d /tmp/vxpeers.XXXXXX)
trap 'rm -rf "$work"' EXIT
head -n $((3 * sets)) "$tle" >"$work/sets.tle"
py=/usr/bin/python3
accel=$($py -c 'from sgp4.api import accelerated; print("compiled" if accelerated else "pure Python")')
s=$(date +%s.%N)
passes=$("$build/tools/vxpass" --model sgp4 --stations "$stations" --from 58139 --days "$days" --format csv -j 1 \
  "$work/sets.tle" 2>/dev/null | tail -n +2 | wc -l)
e=$(date +%s.%N)
vx=$(awk -v s="$s" -v e="$e" -v p="$passes" 'BEGIN { printf "%.3f", (e - s) / p * 1e6 }')
echo "workload: $sets sets x $(grep -cv '^\s*\(#\|$\)' "$stations") stations x $days days; python-sgp4: $accel"
printf '%-10s %8s %10s %12s %14s\n' peer passes seconds "us/pass" "vxpass ratio"
awk -v p="$passes" -v s="$s" -v e="$e" -v u="$vx" 'BEGIN { printf "%-10s %8d %10.3f %12.2f %14s\n", "vxpass", p, e - s, u, "1.00" }'
$py "$src/bench/peer_passes.py" "$work/sets.tle" "$stations" "$sets" "$days" | while read -r name n t u; do
  awk -v name="$name" -v n="$n" -v t="$t" -v u="$u" -v v="$vx" \
    'BEGIN { printf "%-10s %8d %10.3f %12.2f %13.1fx\n", name, n, t, u, u / v }'
done
