#!/bin/sh
# Times whole runs of zorvex over a generated database of 198 satellites
# of mixed orbits (low, medium, highly eccentric, geostationary):
#   start-up   one satellite, one pass
#   -g '*' -n 10 and -g '*' -n 100
# For each: the median, lowest and highest wall time over RUNS runs and
# the peak resident memory; then /usr/bin/time -v for one run of each.
#
# Usage: bench/run_whole.sh [BUILD_DIR [RUNS]]
#   BUILD_DIR  the build tree (default: build); it must hold zorvex and
#              bench/make_bench_db, bench/time_runs
#   RUNS       runs per case (default 21)
# Environment:
#   ZORVEX     path of the program to time (default BUILD_DIR/zorvex), so two
#              builds can be compared on the same database
#   ZORVEX_TLE the element file (default tests/data/elements-2018-01.tle
#              of the source tree)
#   KEEP_DIR   when set, the database and the -d -n 10 -g '*' report are
#              left in this directory (report: decimal-10.txt)
set -eu

build=${1:-build}
runs=${2:-21}
zorvex=${ZORVEX:-$build/zorvex}
src=$(cd "$(dirname "$0")/.." && pwd)
tle=${ZORVEX_TLE:-$src/tests/data/elements-2018-01.tle}
ref_mjd=58140.0      # 22 January 2018, near the epochs of the element file

for f in "$zorvex" "$build/bench/make_bench_db" "$build/bench/time_runs"; do
  [ -x "$f" ] || { echo "run_whole.sh: $f not built" >&2; exit 1; }
done

# The data directory: KEEP_DIR, or a scratch one.
if [ -n "${KEEP_DIR:-}" ]; then
  data=$KEEP_DIR
  mkdir -p "$data"
else
  data=$(mktemp -d /tmp/zvb.XXXXXX)
  trap 'rm -rf "$data"' EXIT
fi
first=$("$build/bench/make_bench_db" "$tle" "$data")
export VANTORIX="$data"
unset TZ

echo "database: 198 satellites in $data; reference time $ref_mjd; $runs runs each"
t="$build/bench/time_runs"
printf '%-28s ' "start-up (1 sat, 1 pass):"
"$t" "$runs" /dev/null "$zorvex" -t "$ref_mjd" "$first"
printf '%-28s ' "-g '*' -n 10:"
"$t" "$runs" /dev/null "$zorvex" -t "$ref_mjd" -n 10 -g '*'
printf '%-28s ' "-g '*' -n 100:"
"$t" "$runs" /dev/null "$zorvex" -t "$ref_mjd" -n 100 -g '*'

"$zorvex" -d -t "$ref_mjd" -n 10 -g '*' > "$data/decimal-10.txt"
echo "-d -n 10 -g '*': $(wc -l < "$data/decimal-10.txt") lines, sha256 $(sha256sum < "$data/decimal-10.txt" | cut -c1-16)"

if [ -x /usr/bin/time ]; then
  for args in "$first" "-n 10 -g *" "-n 100 -g *"; do
    # shellcheck disable=SC2086  # the arguments are split on purpose
    set -f
    rss=$(/usr/bin/time -v "$zorvex" -t "$ref_mjd" $args 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
    set +f
    printf '%-28s peak RSS %s KiB (/usr/bin/time -v)\n' "[$args]" "$rss"
  done
fi
