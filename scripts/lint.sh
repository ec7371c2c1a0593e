#!/usr/bin/env bash
# Runs clang-tidy with the checked-in .clang-tidy over the program (src/),
# the tools (tools/) and the Python module's extension (python/). Needs a
# configured build directory for its
# compile_commands.json (CMake writes one in every build directory).
#
#   scripts/lint.sh [BUILD_DIR]      (default: build)
#
# Exit status: 0 when clang-tidy reports nothing, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
tidy=${CLANG_TIDY:-clang-tidy}

if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: no $build/compile_commands.json; configure first:" >&2
  echo "      cmake -S . -B $build" >&2
  exit 1
fi

mapfile -t sources < <(find src tools python -name '*.cpp' | sort)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# One clang-tidy per file, several at a time. Its count lines ("N
# warnings generated", which include suppressed system-header ones) are
# dropped; anything else it says is a finding or a failure.
status=0
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet >"$log" 2>&1 || status=$?
grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log" >"$log.kept" || true
mv "$log.kept" "$log"

if [ -s "$log" ] || [ "$status" -ne 0 ]; then
  cat "$log"
  echo "lint: clang-tidy found problems (status $status)" >&2
  exit 1
fi
echo "lint: clang-tidy reports nothing on ${#sources[@]} files"
