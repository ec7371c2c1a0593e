#!/usr/bin/env bash
# Line coverage of the readers and finders reached by the fuzz corpora:
# builds the in-process targets with clang's source-based coverage
# (-fprofile-instr-generate -fcoverage-mapping, no sanitizers) in
# BUILD_DIR, replays every input of each corpus once, merges the
# profiles and prints llvm-cov's report restricted to the sources of the
# readers and finders; with SHOW=1 also the lines not reached.
#
#   fuzz/coverage.sh [CORPUS_ROOT [BUILD_DIR]]
#
# CORPUS_ROOT holds one directory per target (default build-fuzz/fuzz-work,
# as fuzz/run.sh leaves it: <target>/corpus); a target without one is
# replayed from fuzz/corpus/<target>. BUILD_DIR defaults to build-cov.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
corpora="${1:-$src/build-fuzz/fuzz-work}"
build="${2:-$src/build-cov}"
targets=(orb qth ini elements stations args pass passtime fetch)

tool() {  # the versioned LLVM tool if the plain name is missing
  for t in "$1" "$1-14" "$1-15" "$1-16"; do command -v "$t" >/dev/null && { echo "$t"; return; }; done
  echo "coverage.sh: $1 not found" >&2; exit 2
}
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DZORVEX_FUZZ=ON -DZORVEX_FUZZ_COVERAGE=ON -DZORVEX_TESTS=OFF \
  -DZORVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-8}" --target $(printf 'fuzz_%s ' "${targets[@]}")

prof="$build/profiles"
rm -rf "$prof"
mkdir -p "$prof"
objects=()
for t in "${targets[@]}"; do
  dir="$corpora/$t/corpus"
  [ -d "$dir" ] || dir="$corpora/$t"
  [ -d "$dir" ] || dir="$src/fuzz/corpus/$t"
  echo "== fuzz_$t: $(find "$dir" -type f | wc -l) inputs from $dir"
  LLVM_PROFILE_FILE="$prof/$t.profraw" "$build/fuzz/fuzz_$t" -runs=0 "$dir" >"$prof/$t.log" 2>&1 ||
    { echo "fuzz_$t failed on its corpus (see $prof/$t.log)"; tail -n 20 "$prof/$t.log"; exit 1; }
  objects+=(-object "$build/fuzz/fuzz_$t")
done
"$profdata" merge -sparse "$prof"/*.profraw -o "$prof/all.profdata"

sources=("$src"/src/files/*.cpp "$src"/src/elements/*.cpp "$src"/src/stations/*.cpp "$src"/src/time/timetext.cpp
         "$src"/src/pass/*.cpp "$src"/src/passtime/*.cpp "$src"/src/fetch/source.cpp "$src"/src/fetch/cache.cpp)
"$cov" report -instr-profile="$prof/all.profdata" "${objects[@]:1}" "${sources[@]}"
if [ "${SHOW:-0}" = 1 ]; then
  "$cov" show -instr-profile="$prof/all.profdata" "${objects[@]:1}" -show-line-counts-or-regions \
    -format=text "${sources[@]}" | grep -E '^ *[0-9]+\| *0\||^/' || true
fi
