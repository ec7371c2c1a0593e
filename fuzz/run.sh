#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#
#   fuzz/run.sh [SECONDS_PER_TARGET [BUILD_DIR [TARGET...]]]
#
# Defaults: 45 seconds, build-fuzz beside the source tree, all targets
# (orb qth ini cli finder vxdb_tle vxdb_files elements). Each run starts from a
# copy of fuzz/corpus/<target>, so the committed seeds are never changed; new
# corpus entries and any crash, hang or sanitizer input go to
# BUILD_DIR/fuzz-work/<target>/. Every input runs the whole program in a
# child (fuzz/harness.h): exit status 0, 1 or 32 is a controlled end
# (for the vxdb_ targets 0, or 1 with a message; see fuzz/vxdb_run.h;
# fuzz_elements runs the readers in process and checks their results);
# a signal, a sanitizer report, another status or a run over
# ZORVEX_FUZZ_TIMEOUT_MS (default 5000 ms) stops the target as a finding.
# The script exits non-zero when any target found something.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-45}"
build="${2:-$src/build-fuzz}"
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(orb qth ini cli finder vxdb_tle vxdb_files elements)

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DZORVEX_FUZZ=ON -DZORVEX_TESTS=OFF \
  -DZORVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target $(printf 'fuzz_%s ' "${targets[@]}")

declare -A max_len=([orb]=40000 [qth]=6000 [ini]=4096 [cli]=512 [finder]=135 [vxdb_tle]=8192 [vxdb_files]=40000 [elements]=8192)
failed=0
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$src/fuzz/corpus/$t/"* "$work/corpus/"
  echo "== fuzz_$t: $seconds s"
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=60 \
       -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
       "$work/corpus" >"$work/log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$work/log" || true
  else
    failed=1
    echo "fuzz_$t: FINDING (inputs in $work/artifacts)"
    tail -n 60 "$work/log"
  fi
done
exit $failed
