#!/usr/bin/env bash
# Peak resident memory (/usr/bin/time -v) and wall time of whole vxpass
# runs whose output grows with the request, to /dev/null:
#
#   passes D     the pass list of the catalogue (979 sets of
#                tests/data/elements-2018-01.tle) over the 13 sample
#                stations, D days from 2018-01-21, CSV, -j 8
#   table D      the same as a table (which holds its passes), D days;
#                a year under --memory 2G, which the budget refuses
#   track S      the ISS's track over Greenwich for a day, a row every S s
#                while it is up (CSV, and the table)
#   ephemeris S  the ISS's ephemeris seen from Greenwich for half a day, a
#                row every S s, as a table (43.2 million rows at 0.001 s)
#   svg D        the sky plot of the catalogue's passes over Greenwich, D
#                days (SVG to a scratch file)
#
# With a second build directory (BEFORE) each case runs on both, to give
# the figures before and after a change; cases too large for the machine
# before the change are run only on the build given by LARGE (default:
# the first).
#
# Usage: bench/stream_memory.sh [BUILD_DIR [BEFORE_BUILD_DIR]]
# Environment:
#   DAYS      pass-list windows (default "1 7 28 365")
#   OLD_MAX   the longest pass-list window run on BEFORE (default 28)
set -euo pipefail
build=${1:-build}
before=${2:-}
src=$(cd "$(dirname "$0")/.." && pwd)
tle=$src/tests/data/elements-2018-01.tle
amateur=$src/data/amateur.tle
stations=$src/data/stations.txt
days=${DAYS:-1 7 28 365}
old_max=${OLD_MAX:-28}
work=$(mktemp -d /tmp/vxmem.XXXXXX)
trap 'rm -rf "$work"' EXIT

# measure LABEL BUILD ARGS...: one run, "LABEL  peak MB  seconds  status"
measure() {
  local label=$1 dir=$2; shift 2
  local vxpass; vxpass=$(realpath "$dir/tools/vxpass")
  local status=0
  env -u VANTORIX /usr/bin/time -v -o "$work/time" "$vxpass" "$@" >/dev/null 2>"$work/err" || status=$?
  awk -v l="$label" -v s="$status" -F': ' '
    /Maximum resident set size/ { kb = $2 }
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); t = (n == 3) ? p[1] * 3600 + p[2] * 60 + p[3] : p[1] * 60 + p[2] }
    END { printf "  %-44s %9.1f MB %8.2f s  status %s\n", l, kb / 1024, t, s }' "$work/time"
  if [ "$status" -ne 0 ]; then grep -v 'warning' "$work/err" | head -2 | sed 's/^/      /' || true; fi
}

# both NAME MAX_OLD ARGS...: the case on BEFORE (when given and allowed) and on BUILD
both() {
  local name=$1 old_ok=$2; shift 2
  if [ -n "$before" ] && [ "$old_ok" = 1 ]; then measure "$name (before)" "$before" "$@"; fi
  measure "$name" "$build" "$@"
}

g=(--at 51.477928,-0.001545,46,Greenwich)
echo "pass list, 979 sets x 13 stations, CSV, -j 8"
for d in $days; do
  both "passes $d d" "$([ "$d" -le "$old_max" ] && echo 1 || echo 0)" \
    --stations "$stations" --from 2018-01-21 --days "$d" --format csv -j 8 "$tle"
done
echo "pass list as a table (it holds its passes; the budget judges it first)"
both "table 7 d" 1 --stations "$stations" --from 2018-01-21 --days 7 -j 8 "$tle"
both "table 365 d, --memory 2G (refused)" 0 --stations "$stations" --from 2018-01-21 --days 365 -j 8 --memory 2G "$tle"
echo "track of the ISS over Greenwich, a day"
both "track 0.001 s csv" 0 track -s 25544 "${g[@]}" --from 2018-01-21 --days 1 --step 0.001 --format csv "$amateur"
both "track 0.01 s csv" 0 track -s 25544 "${g[@]}" --from 2018-01-21 --days 1 --step 0.01 --format csv "$amateur"
both "track 0.1 s csv" 1 track -s 25544 "${g[@]}" --from 2018-01-21 --days 1 --step 0.1 --format csv "$amateur"
both "track 0.1 s table" 1 track -s 25544 "${g[@]}" --from 2018-01-21 --days 1 --step 0.1 "$amateur"
echo "ephemeris of the ISS from Greenwich, half a day, table"
both "ephemeris 0.1 s (432,000 rows)" 1 ephemeris -s 25544 "${g[@]}" --from 2018-01-21 --days 0.5 --step 0.1 "$amateur"
both "ephemeris 0.001 s (43.2 M rows)" 0 ephemeris -s 25544 "${g[@]}" --from 2018-01-21 --days 0.5 --step 0.001 "$amateur"
echo "sky plot of the catalogue over Greenwich (CSV report)"
both "svg 7 d" 1 "${g[@]}" --from 2018-01-21 --days 7 --format csv -j 8 --svg "$work/sky.svg" "$tle"
both "svg 28 d" 1 "${g[@]}" --from 2018-01-21 --days 28 --format csv -j 8 --svg "$work/sky.svg" "$tle"
