#!/usr/bin/env bash
# Peak resident memory of reading large element files, per format: the
# readers stream, so their memory follows the largest set, not the file.
#
# Makes, from the shared files of tests/data (979 sets each), a file of
# each format by repeating the sets in their order: XML of XML_MB
# megabytes, JSON of JSON_MB, CSV of CSV_MB, two-line sets of TLE_MB;
# and an XML file of COMMENTS_MB megabytes of empty <COMMENT/> elements
# and the ISS set (small elements cost a whole-document parser most: 8.2
# times the file before the readers streamed).
# Then, for each file, the peak RSS (/usr/bin/time -v) of:
#   read     bench/element_memory FILE: every set read, none kept (the
#            reader alone);
#   keep     bench/element_memory FILE keep: every set kept in memory
#            (what a caller that wants them all pays, about 400 bytes a
#            set);
#   vxpass   vxpass -s 25544 on the file over one station for 0.01 day
#            (a whole run that picks one satellite of the file).
# and the sets read and the wall time of the read.
#
# Usage: bench/reader_memory.sh [BUILD_DIR]
#   BUILD_DIR  the build tree (default build); it must hold tools/vxpass
#              and bench/element_memory
# Environment:
#   XML_MB JSON_MB CSV_MB TLE_MB COMMENTS_MB  sizes (defaults 300, 100,
#             100, 100, 100)
#   VXPASS    the vxpass to run (default BUILD_DIR/tools/vxpass), so that
#             two builds can be compared on the same files
#   KEEP_DIR  when set, the files are made (or reused) there and kept
set -euo pipefail
build=${1:-build}
src=$(cd "$(dirname "$0")/.." && pwd)
vxpass=${VXPASS:-$build/tools/vxpass}
reader=$build/bench/element_memory
data=$src/tests/data
for f in "$vxpass" "$reader"; do
  [ -x "$f" ] || { echo "reader_memory.sh: $f not built" >&2; exit 1; }
done

if [ -n "${KEEP_DIR:-}" ]; then
  work=$KEEP_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/vxmem.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

# repeat OUT MB HEAD BODY TAIL: HEAD, then BODY as often as it takes to
# reach MB megabytes, then TAIL.
repeat() {
  local out=$1 mb=$2 head=$3 body=$4 tail=$5
  [ -s "$out" ] && return 0
  local size times
  size=$(wc -c <"$body")
  times=$(( (mb * 1000000 + size - 1) / size ))
  {
    cat "$head"
    for _ in $(seq "$times"); do cat "$body"; done
    cat "$tail"
  } >"$out.part"
  mv "$out.part" "$out"
}

pieces=$work/pieces
mkdir -p "$pieces"
# XML: the declaration and <ndm>, one omm a line, </ndm>.
head -n 2 "$data/elements-2018-01.xml" >"$pieces/xml.head"
sed -n '3,$p' "$data/elements-2018-01.xml" | grep -v '^</ndm>' >"$pieces/xml.body"
echo '</ndm>' >"$pieces/xml.tail"
# JSON: one object a line, each followed by a comma; the last set once
# more to close the array.
sed -e 's/^\[//' -e 's/\]$//' -e 's/}$/},/' "$data/elements-2018-01.json" >"$pieces/json.body"
echo '[' >"$pieces/json.head"
{ tail -n 1 "$data/elements-2018-01.json" | sed -e 's/\]$//'; echo ']'; } >"$pieces/json.tail"
# CSV: the header row, then the rows.
head -n 1 "$data/elements-2018-01.csv" >"$pieces/csv.head"
sed -n '2,$p' "$data/elements-2018-01.csv" >"$pieces/csv.body"
: >"$pieces/empty"
echo '<ndm>' >"$pieces/comments.head"
for _ in $(seq 100000); do echo '<COMMENT/>'; done >"$pieces/comments.body"
{ grep '<NORAD_CAT_ID>25544<' "$data/elements-2018-01.xml"; echo '</ndm>'; } >"$pieces/comments.tail"

repeat "$work/big.xml" "${XML_MB:-300}" "$pieces/xml.head" "$pieces/xml.body" "$pieces/xml.tail"
repeat "$work/big.json" "${JSON_MB:-100}" "$pieces/json.head" "$pieces/json.body" "$pieces/json.tail"
repeat "$work/big.csv" "${CSV_MB:-100}" "$pieces/csv.head" "$pieces/csv.body" "$pieces/empty"
repeat "$work/big.tle" "${TLE_MB:-100}" "$pieces/empty" "$data/elements-2018-01.tle" "$pieces/empty"
repeat "$work/comments.xml" "${COMMENTS_MB:-100}" "$pieces/comments.head" "$pieces/comments.body" "$pieces/comments.tail"

# peak CMD...: "PEAK_MB WALL_S" of one run, its output to $work/out.
peak() {
  local log=$work/time.log
  /usr/bin/time -v "$@" >"$work/out" 2>"$log" || { echo "reader_memory.sh: failed: $*" >&2; cat "$log" >&2; exit 1; }
  local kb wall
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log")
  echo "$(( (kb + 512) / 1024 )) $wall"
}

printf '%-12s %8s %10s %10s %10s %10s %12s\n' file "size MB" sets "read MB" "keep MB" "vxpass MB" "read wall"
for f in big.xml big.json big.csv big.tle comments.xml; do
  path=$work/$f
  size=$(( $(stat -c %s "$path") / 1000000 ))
  read -r read_mb read_wall < <(peak "$reader" "$path")
  sets=$(cat "$work/out")
  read -r keep_mb _ < <(peak "$reader" "$path" keep)
  read -r pass_mb _ < <(peak "$vxpass" -s 25544 --at 51.48,0,46,G --from 2018-01-21 --days 0.01 --model sgp4 "$path")
  printf '%-12s %8s %10s %10s %10s %10s %12s\n' "$f" "$size" "$sets" "$read_mb" "$keep_mb" "$pass_mb" "$read_wall"
done
