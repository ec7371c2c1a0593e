#!/usr/bin/env bash
# Prints the figures of the last fuzz runs in WORK_DIR (default
# build-fuzz/fuzz-work, where fuzz/run.sh puts them): per target, the
# executions, executions per second, the corpus size (seed files ->
# files at the end) and the coverage
# libFuzzer measured (cov: edges, ft: features) from the start of the
# run (after the seeds) to its end.
#
#   fuzz/report.sh [WORK_DIR]
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
work_root="${1:-$src/build-fuzz/fuzz-work}"
printf '%-14s %6s %13s %9s %13s %15s %15s\n' target status executions exec/s corpus "cov start->end" "ft start->end"
for work in "$work_root"/*/; do
  t=$(basename "$work")
  log="$work/log"
  [ -f "$log" ] || continue
  stat() { grep -E "^stat::$1:" "$log" | tail -n 1 | sed 's/.*: *//' || true; }
  field() { sed -n "s/.* $1: \([0-9]*\).*/\1/p"; }
  inited=$(grep -E 'INITED' "$log" | tail -n 1 || true)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  execs=$(stat number_of_executed_units)
  rate=$(stat average_exec_per_sec)
  seeds=$(cat "$work/seeds" 2>/dev/null || echo '?')
  files=$(find "$work/corpus" -type f | wc -l)
  status=$(cat "$work/status" 2>/dev/null || echo '?')
  printf '%-14s %6s %13s %9s %13s %15s %15s\n' "$t" "$status" "${execs:-?}" "${rate:-?}" "$seeds->$files" \
    "$(echo "$inited" | field cov)->$(echo "$last" | field cov)" "$(echo "$inited" | field ft)->$(echo "$last" | field ft)"
done
grep -h '^fuzz_pass:' "$work_root"/pass/log 2>/dev/null || true
