#!/usr/bin/env bash
# Times a batch of 100 sprites (16² to 256² pixels) through --out-dir on a real disk, where
# syncing costs what it costs, and counts the sync calls (fsync, fdatasync, syncfs). Each run is
# timed against the same batch with one output a picture, in alternation (bench/alternate.py).
# Usage: bench/batch_sync.sh CORVANE_CLI [ROUNDS] [FOLDER]
#   FOLDER is where pictures and outputs go (default: a fresh folder under the build tree,
#   which is on disk; /dev/shm would make every sync free).
set -euo pipefail
cli=$(realpath "$1")
rounds=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
base=${3:-$here/../build}
work=$(mktemp -d "$base/batch-sync.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out1" "$work/out2"

# The sprites: noise tile data decoded into pictures, 1 to 16 tiles a side.
for i in $(seq 0 99); do
  side=$((1 + i % 16))
  head -c $((side * side * 64)) /dev/urandom >"$work/tiles.dat"
  "$cli" decode "$work/tiles.dat" -x "$side" -o "$work/in/sprite$i.png"
done

one=("$cli" generate -q "$work"/in/*.png --out-dir "$work/out1")
two=("$cli" generate -q "$work"/in/*.png --out-dir "$work/out2" --listing)
read -r t1 t2 < <(python3 "$here/alternate.py" "$rounds" "${one[@]}" -- "${two[@]}")

count_fsyncs() {
  if command -v strace >/dev/null; then
    strace -f -c -e trace=fsync,fdatasync,syncfs -o "$work/count" "$@" >/dev/null 2>&1
    awk '$NF == "fsync" || $NF == "fdatasync" || $NF == "syncfs" { n += $4 } END { print n + 0 }' "$work/count"
  else
    echo "?"
  fi
}
f1=$(count_fsyncs "${one[@]}")
f2=$(count_fsyncs "${two[@]}")
awk -v t1="$t1" -v t2="$t2" -v f1="$f1" -v f2="$f2" 'BEGIN {
  printf "one output a picture (.dat):         %7.1f ms, %s syncs\n", t1 * 1000, f1
  printf "two outputs a picture (.dat, .txt):  %7.1f ms, %s syncs\n", t2 * 1000, f2
  printf "ratio: %.2f\n", t2 / t1
}'
