#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, several
# at once.
#
#   fuzz/run.sh [SECONDS_PER_TARGET [BUILD_DIR [TARGET...]]]
#
# Defaults: 45 seconds, build-fuzz beside the source tree, every target.
# FUZZ_JOBS (default 8) targets run at a time, so the whole run takes
# about SECONDS * ceil(targets / FUZZ_JOBS). Each run starts from a copy
# of fuzz/corpus/<target>, so the committed seeds are never changed; new
# corpus entries and any crash, hang or sanitizer input go to
# BUILD_DIR/fuzz-work/<target>/ (FUZZ_WORK names another place), with
# libFuzzer's log in .../log.
#
# In process (fuzz/inprocess.h): orb qth ini (the loaders of VX.ORB,
# VX.QTH and vx.ini), elements (every element-set format), stations (the
# station list), args (the time and station arguments and the decimal
# numbers), pass (the family's pass finder), passtime (the SGP4 pass
# search), fetch (the cache file, the sources' configuration, .netrc,
# sources and settings), api (the station page's API and files: a
# request target) and land (the TopoJSON reader and the world map of
# what it reads); each checks the promises of what it runs and aborts on a
# broken one. Whole program, forked (fuzz/harness.h): cli, report_orb,
# report_qth, report_ini, report_finder (zorvex), vxdb_tle, vxdb_files
# (vxdb): exit status 0, 1 or 32 is a controlled end (for the vxdb_
# targets 0, or 1 with a message; see fuzz/vxdb_run.h); a signal, a
# sanitizer report, another status or a run over ZORVEX_FUZZ_TIMEOUT_MS
# (default 5000 ms) is a finding.
#
# The script exits non-zero when any target found something;
# fuzz/report.sh prints the figures of the runs.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-45}"
build="${2:-$src/build-fuzz}"
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
all=(orb qth ini elements stations args pass passtime fetch api land cli report_orb report_qth report_ini report_finder vxdb_tle vxdb_files)
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
jobs="${FUZZ_JOBS:-8}"
work_root="${FUZZ_WORK:-$build/fuzz-work}"

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DZORVEX_FUZZ=ON -DZORVEX_TESTS=OFF \
  -DZORVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}")

declare -A max_len=([orb]=40000 [qth]=6000 [ini]=4096 [elements]=8192 [stations]=8192 [args]=256
                    [pass]=134 [passtime]=51 [fetch]=8192 [api]=512 [land]=8192 [cli]=512 [report_orb]=40000 [report_qth]=6000
                    [report_ini]=4096 [report_finder]=135 [vxdb_tle]=8192 [vxdb_files]=40000)

# run_target T: one bounded run; its status in fuzz-work/T/status.
run_target() {
  local t=$1 work="$work_root/$1"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$src/fuzz/corpus/$t/"* "$work/corpus/"
  ls "$work/corpus" | wc -l >"$work/seeds"
  local status=0
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=60 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" >"$work/log" 2>&1 || status=$?
  echo "$status" >"$work/status"
}

running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
for t in "${targets[@]}"; do
  work="$work_root/$t"
  status=$(cat "$work/status" 2>/dev/null || echo missing)
  if [ "$status" = 0 ]; then
    printf '== fuzz_%s: %s s, %s\n' "$t" "$seconds" \
      "$(grep -E '^stat::number_of_executed_units' "$work/log" | sed 's/.*: /executions: /')"
  else
    failed=1
    echo "== fuzz_$t: FINDING (status $status; inputs in $work/artifacts)"
    tail -n 60 "$work/log"
  fi
done
exit $failed
