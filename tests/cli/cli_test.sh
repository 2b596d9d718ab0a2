#!/usr/bin/env bash
# Runs corvane-cli as a build script would and checks outputs, exit statuses and messages.
# Usage: cli_test.sh CORVANE_CLI FIXTURES_DIR [SOURCE_DIR BUILD_DIR]
# With the source and build folders it also checks the manual pages and the completions (as the
# build makes them), the README's Makefile rule and what `cmake --install` puts in place.
set -uo pipefail
cli=$(realpath "$1")
fixtures=$(realpath "$2")
source_dir=${3:+$(realpath "$3")}
build_dir=${4:+$(realpath "$4")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# run EXPECTED_STATUS ARGS...: runs the CLI, keeps stdout in $work/out and stderr in $work/err.
run() {
  local expected=$1; shift
  "$cli" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED: corvane-cli $* exited $status, expected $expected; stderr:" >&2
    cat "$work/err" >&2
    failures=$((failures + 1))
    return 1
  fi
  passes=$((passes + 1))
}
contains() { grep -qF -- "$2" "$1"; }
differ() { ! cmp -s "$1" "$2"; }
size_is() { [ "$(stat -c %s "$1")" -eq "$2" ]; }
lacks() { ! grep -qE -- "$2" "$1"; }
lines_are() { [ "$(wc -l <"$1")" -eq "$2" ]; }

# expect STATUS 'STDERR LINE' ARGS...: runs in an empty folder ($work/case); a failure must leave
# that folder empty (no output, not even a part of one), and a line of standard error must hold
# the given text.
expect() {
  local status=$1 line=$2; shift 2
  rm -rf "$work/case"; mkdir "$work/case"
  (cd "$work/case" && "$cli" "$@" >"$work/out" 2>"$work/err")
  local got=$?
  if [ "$got" -ne "$status" ]; then
    echo "FAILED: corvane-cli $* exited $got, expected $status; stderr:" >&2
    cat "$work/err" >&2; failures=$((failures + 1)); return
  fi
  if [ -n "$line" ] && ! grep -qF -- "$line" "$work/err"; then
    echo "FAILED: corvane-cli $*: no stderr line holds '$line':" >&2
    cat "$work/err" >&2; failures=$((failures + 1)); return
  fi
  if [ "$status" -ne 0 ] && [ -n "$(ls -A "$work/case")" ]; then
    echo "FAILED: corvane-cli $* failed but left: $(ls -A "$work/case")" >&2
    failures=$((failures + 1)); return
  fi
  passes=$((passes + 1))
}

# ---- The sample, default settings: summary on stderr, listing on stdout with CRLF line ends.
run 0 generate --sample
check "summary" contains "$work/err" "Image is 15 horizontal by 12 vertical tiles using 2880 longs"
check "listing lines" lines_are "$work/out" 2880
check "listing CRLF" [ "$(grep -c $'\r$' "$work/out")" -eq 2880 ]
check "listing prefix" [ "$(head -c 12 "$work/out")" = "     LONG %%" ]
check "listing size" size_is "$work/out" $((2880 * 33))
run 0 generate --sample -q -o /dev/null
check "quiet drops the summary" [ ! -s "$work/err" ]

# -o writes the bytes, and then the listing goes nowhere unless asked.
run 0 generate --sample -o "$work/sample.dat" --listing "$work/sample.txt" --preview "$work/sample.png"
check "dat size" size_is "$work/sample.dat" 11520
check "listing file" size_is "$work/sample.txt" $((2880 * 33))
check "nothing on stdout with files" [ ! -s "$work/out" ]
check "preview is a PNG" [ "$(head -c 4 "$work/sample.png" | tail -c 3)" = "PNG" ]

# Round trip: decode the .dat with the same settings, generate from the result again.
run 0 decode "$work/sample.dat" -x 15 -y 12 -o "$work/decoded.png"
run 0 generate "$work/decoded.png" -o "$work/again.dat"
check "round trip bytes" cmp -s "$work/sample.dat" "$work/again.dat"
run 0 decode "$work/sample.dat" -x 15 -y 12 -o "$work/decoded.bmp"
check "bmp output" [ "$(head -c 2 "$work/decoded.bmp")" = "BM" ]
run 0 generate "$work/decoded.bmp" -o "$work/again-bmp.dat"
check "bmp round trip bytes" cmp -s "$work/sample.dat" "$work/again-bmp.dat"
run 0 decode "$work/sample.dat" -x 15 -y 12 -o "$work/decoded"
check "no extension writes PNG" [ "$(head -c 4 "$work/decoded" | tail -c 3)" = "PNG" ]

# decode completes the grid from one count and the file's size.
for counts in "-x 15" "-y 12"; do
  # shellcheck disable=SC2086
  run 0 decode "$work/sample.dat" $counts -o "$work/inferred.png"
  check "decode $counts infers the other count" cmp -s "$work/decoded.png" "$work/inferred.png"
done

# Both orders and a palette written as people write colours.
pal='#000000,FF0000,00ff00,0000FF'
run 0 generate --sample --order y-then-x --palette "$pal" -o "$work/yx.dat"
run 0 decode "$work/yx.dat" -x 15 -y 12 --order y-then-x --palette "$pal" -o "$work/yx.png"
run 0 generate "$work/yx.png" --order y-then-x --palette "$pal" -o "$work/yx2.dat"
check "y-then-x round trip" cmp -s "$work/yx.dat" "$work/yx2.dat"
check "orders differ" differ "$work/yx.dat" "$work/sample.dat"

# ---- Palette files: each format written by --export-palette reads back as the same colours,
# and converting with it gives the same bytes as the colours typed out.
run 0 generate --sample --palette "$pal" -o "$work/typed.dat"
for ext in gpl pal act hex HEX; do
  run 0 generate --sample --palette "$pal" --export-palette "$work/p.$ext" -o /dev/null
  run 0 generate --sample --palette-file "$work/p.$ext" -o "$work/pf.dat"
  check "palette file .$ext round trip" cmp -s "$work/typed.dat" "$work/pf.dat"
done
# The bytes each format is written in are golden cases: tests/golden/palette-*.
# Read by content, whatever the name; files as other programs write them.
printf 'GIMP Palette\nName: Four\nColumns: 2\n# a comment\n  0   0   0\tBlack\n255   0   0\tRed\n  0 255   0\n  0   0 255\tBlue\n' >"$work/gimp.txt"
printf 'JASC-PAL\r\n0100\r\n6\r\n0 0 0\r\n255 0 0\r\n0 255 0\r\n0 0 255\r\n9 9 9\r\n8 8 8\r\n' >"$work/jasc.pal"
printf '#000000\nff0000\n\n00FF00\n0000ff\n' >"$work/lines.hex"
for f in gimp.txt jasc.pal lines.hex; do
  run 0 generate --sample --palette-file "$work/$f" -o "$work/pf.dat"
  check "palette file $f" cmp -s "$work/typed.dat" "$work/pf.dat"
done
run 0 generate --sample --palette-file "$work/jasc.pal" -o /dev/null
check "more than four colours warns" contains "$work/err" "corvane-cli: warning: $work/jasc.pal: the palette holds 6 colours; the first four are used"
{ head -c 12 "$work/p.act"; head -c 756 /dev/zero; } >"$work/plain.act"
run 0 generate --sample --palette-file "$work/plain.act" -o "$work/pf.dat"
check "768-byte act" cmp -s "$work/typed.dat" "$work/pf.dat"
check "768-byte act warns of its 256 colours" contains "$work/err" "holds 256 colours"
printf '000000\nff0000\n00ff00\n' >"$work/three.hex"
head -c 2097152 /dev/zero >"$work/big.gpl"
printf 'GIMP Palette\n0 0 0\nred\n' >"$work/bad.gpl"
head -c 100 /dev/urandom >"$work/noise.act"

# ---- The picture's own palette and the transparency rule, on 16 × 16 fixtures whose rows are
# all alike: the first listing line says which index each pixel took, pixel 15 first.
own=$(cd "$(dirname "$0")/fixtures" && pwd)
first_line() { head -n 1 "$work/out" | tr -d '\r'; }
# expect_row ARGS... ROW: generate's first listing line for ARGS.
expect_row() {
  local row=${*: -1}
  run 0 generate -q "${@:1:$#-1}" || return
  check "generate ${*:1:$#-1}: row $row" [ "$(first_line)" = "     LONG %%$row" ]
}
bw='FFFFFF,000000,FF0000,0000FF'
# alpha.png: 8 transparent white, 4 opaque white, 2 opaque black, 2 half transparent black.
expect_row "$own/alpha.png" --palette "$bw" 1111_0000_0000_0000                       # alpha ignored
expect_row "$own/alpha.png" --palette "$bw" --transparent 2 2222_0000_1111_1111       # white is no longer #2's
check "partly transparent pixels warn" contains "$work/err" "corvane-cli: warning: $own/alpha.png: 32 pixels are partly transparent and counted as opaque"
expect_row "$own/alpha.png" --palette "$bw" --transparent 1 1111_2222_0000_0000       # opaque white avoids #1
expect_row "$own/alpha.png" --palette "$bw" --transparent 1 --alpha-threshold 129 0011_2222_0000_0000
check "a threshold silences the warning" [ ! -s "$work/err" ]
# A transparent slot that shares its colour with another still shows that colour in the preview.
run 0 generate -q "$own/alpha.png" --palette FFFFFF,FFFFFF,000000,0000FF --transparent 2 -o /dev/null --preview "$work/shared.bmp"
check "the preview holds only the palette's colours" [ "$(python3 -c '
import sys
b = open(sys.argv[1], "rb").read()
start, w, h = int.from_bytes(b[10:14], "little"), int.from_bytes(b[18:22], "little"), abs(int.from_bytes(b[22:26], "little", signed=True))
stride = (w * 3 + 3) // 4 * 4
print(" ".join(sorted({b[start + y * stride + 3 * x:start + y * stride + 3 * x + 3].hex() for y in range(h) for x in range(w)})))
' "$work/shared.bmp")" = "000000 ffffff" ]
# indexed-trns.png and transparent.gif: palette green, white, black, magenta (index 3
# transparent); each row the indexes 0, 1, 2, 3 four times.
for pic in indexed-trns.png transparent.gif; do
  expect_row "$own/$pic" --palette picture 3210_3210_3210_3210                        # stored order
  expect_row "$own/$pic" --palette picture --transparent 1 0321_0321_0321_0321        # rest in order
  expect_row "$own/$pic" --palette picture --transparent 4 3210_3210_3210_3210
  expect_row "$own/$pic" --palette 000000,00FF00,FFFFFF,FF00FF --transparent 2 1020_1020_1020_1020
done
run 0 generate "$own/indexed-trns.png" -q --palette picture --transparent 1 --export-palette "$work/own.hex" -o /dev/null
check "the picture's palette with the transparent entry first" [ "$(cat "$work/own.hex")" = $'ff00ff\n008000\nffffff\n000000' ]
# three-colours.png: red ×5, blue ×6, black ×3, red ×2: first appearance, the last repeated.
expect_row "$own/three-colours.png" --palette picture 0022_2111_1110_0000
run 0 generate "$own/three-colours.png" -q --palette picture --export-palette "$work/own.hex" -o /dev/null
check "first appearance, the last colour repeated" [ "$(cat "$work/own.hex")" = $'ff0000\n0000ff\n000000\n000000' ]
# Round trips: the conversion decoded and converted again with the same palette gives the same bytes.
for mode in "--palette picture" "--palette picture --transparent 1" "--palette $bw --transparent 3"; do
  # shellcheck disable=SC2086
  run 0 generate "$own/indexed-trns.png" $mode -q -o "$work/rt.dat" --export-palette "$work/rt.gpl"
  run 0 decode "$work/rt.dat" -x 1 --palette-file "$work/rt.gpl" -o "$work/rt.png"
  run 0 generate "$work/rt.png" --palette-file "$work/rt.gpl" -q -o "$work/rt2.dat"
  check "round trip with $mode" cmp -s "$work/rt.dat" "$work/rt2.dat"
done

# --strict passes exact pictures and refuses the others, writing nothing; -v reports the fit.
run 0 generate "$own/indexed-trns.png" --palette picture --strict -v -o "$work/strict.dat"
check "strict: exact picture converts" size_is "$work/strict.dat" 64
check "-v counts per index" contains "$work/err" "Color #3 000000: 64 pixels, every one exact"
run 0 generate --sample -v -o /dev/null
check "-v worst fit with its place" grep -qE "^<built-in sample>: Color #1 FFFFFF: 5721 pixels, worst fit [0-9.]+ at \([0-9]+, [0-9]+\) [0-9A-F]{6}$" "$work/err"

# Standard input and output: streamed, and the same bytes as from the file.
cat "$work/decoded.png" | "$cli" generate - -o - 2>/dev/null | cmp -s - "$work/sample.dat"
status=("${PIPESTATUS[@]}")
check "cat pic.png | generate - -o - | cmp - expected.dat" [ "${status[*]}" = "0 0 0" ]
"$cli" generate - --palette picture -q -o - <"$own/indexed-trns.png" | cmp -s - "$work/strict.dat"
status=("${PIPESTATUS[@]}")
check "standard input read twice for --palette picture" [ "${status[*]}" = "0 0" ]
"$cli" decode - -x 15 -o - <"$work/sample.dat" | cmp -s - "$work/decoded.png"
status=("${PIPESTATUS[@]}")
check "decode from standard input to standard output" [ "${status[*]}" = "0 0" ]

# ---- Sources for other languages hold exactly the packed bytes: the C array compiled and
# written out, and the assembler rows read back, give the .dat file again.
run 0 generate --sample -o "$work/src.dat" --c-array "$work/level-1.h" --asm "$work/level.inc" -q
check "c array symbol from the name" contains "$work/level-1.h" "const uint8_t level_1[] = {"
check "c array tile counts" contains "$work/level-1.h" "enum { level_1_tiles_x = 15, level_1_tiles_y = 12, level_1_size = 11520 };"
cat >"$work/dump.c" <<'EOF_C'
#include <stdio.h>
#include "level-1.h"
int main(void) {
    char check[level_1_tiles_x * level_1_tiles_y * 64 == sizeof level_1 ? 1 : -1];
    (void)check;
    return fwrite(level_1, 1, sizeof level_1, stdout) != sizeof level_1;
}
EOF_C
if command -v cc >/dev/null; then
  check "c array compiles" cc -std=c99 -Wall -Werror -o "$work/dump" "$work/dump.c"
  "$work/dump" >"$work/from-c.dat"
  check "c array bytes" cmp -s "$work/src.dat" "$work/from-c.dat"
fi
asm_bytes() {  # the bytes of "db $NN,..." or ".byte $NN,..." rows
  grep -E '^    (db|\.byte) ' "$1" | sed -E 's/^ +(db|\.byte) //; s/\$/\\x/g; s/,//g' | while read -r row; do printf "$row"; done
}
asm_bytes "$work/level.inc" >"$work/from-asm.dat"
check "asm label" grep -qx "level:" "$work/level.inc"
check "asm bytes" cmp -s "$work/src.dat" "$work/from-asm.dat"
run 0 generate --sample -o /dev/null --asm "$work/b.s" --asm-dialect .byte --symbol tiles_0 -q
check "asm .byte dialect" grep -qx "tiles_0:" "$work/b.s"
asm_bytes "$work/b.s" >"$work/from-asm.dat"
check "asm .byte bytes" cmp -s "$work/src.dat" "$work/from-asm.dat"

# ---- Many pictures in one call: the same bytes as one call each, NAME from the picture's name.
mkdir -p "$work/batch/in" "$work/batch/out" "$work/batch/other"
cp "$work/decoded.png" "$work/batch/in/one.png"
cp "$work/yx.png" "$work/batch/in/two.picture.png"
cp "$work/decoded.png" "$work/batch/other/one.bmp"
for jobs in 1 2 5; do
  rm -f "$work/batch/out/"*
  run 0 generate --listing "$work/batch/in/one.png" "$work/batch/in/two.picture.png" --out-dir "$work/batch/out" --jobs $jobs
  check "batch --jobs $jobs bytes" cmp -s "$work/batch/out/one.dat" "$work/sample.dat"
  check "batch --jobs $jobs listing" cmp -s "$work/batch/out/one.txt" "$work/sample.txt"
  check "batch --jobs $jobs NAME keeps inner dots" [ -s "$work/batch/out/two.picture.dat" ]
  check "batch --jobs $jobs: no progress when stderr is no terminal" lacks "$work/err" $'\r'
  check "batch --jobs $jobs: a line per picture" [ "$(grep -c ": 15 × 12 tiles$" "$work/err")" -eq 2 ]
  check "batch --jobs $jobs: the closing line" [ "$(tail -1 "$work/err")" = "Converted 2 pictures into $work/batch/out" ]
done
# On a terminal one line shows the progress.
if command -v script >/dev/null; then
  script -qec "'$cli' generate '$work/batch/in/one.png' '$work/batch/in/two.picture.png' --out-dir '$work/batch/out' --jobs 1" /dev/null >"$work/tty" 2>&1
  check "progress on a terminal" grep -qF "[2/2]" "$work/tty"
fi
# A worker keeps a picture's outputs in memory for a second thread to write, within what
# --max-memory leaves: with 6 MiB a tall picture's listing outgrows that room partway (walked Y
# then X, after writes that left gaps) and goes on straight to its file. The bytes are the same.
head -c $((32 * 512 * 64)) /dev/urandom >"$work/batch/tall-tiles.dat"
run 0 decode "$work/batch/tall-tiles.dat" -x 32 -o "$work/batch/tall.png"
for order in x-then-y y-then-x; do
  for p in "$work/batch/tall.png" "$work/batch/in/one.png"; do
    name=$(basename "$p" .png)
    run 0 generate -q "$p" --order $order -o "$work/batch/$name.dat" --listing "$work/batch/$name.txt"
  done
  for memory in 6 64; do
    rm -rf "$work/batch/kept"
    run 0 generate -q "$work/batch/tall.png" "$work/batch/in/one.png" --order $order --listing \
      --max-memory $memory --out-dir "$work/batch/kept" --jobs 1
    for f in tall.dat tall.txt one.dat one.txt; do
      check "batch $order, --max-memory $memory: $f" cmp -s "$work/batch/kept/$f" "$work/batch/$f"
    done
  done
done
run 1 generate "$work/batch/in/one.png" "$work/missing.png" --out-dir "$work/batch/out" -q
check "batch names the failed picture" contains "$work/err" "corvane-cli: $work/missing.png: not found"
check "batch counts the failures" contains "$work/err" "corvane-cli: 1 of 2 pictures could not be converted"

# ---- What a build script of many pictures needs.
pic() { python3 "$(dirname "$0")/make_picture.py" "$@"; }
# A sheet of 64 × 32: white, a red 16 × 16 square at (16, 0), a blue one at (32, 16).
pic "$work/sheet.png" 64 32 FFFFFFFF 16,0,16,16=FF0000FF 32,16,16,16=0000FFFF
pic "$work/red.png" 16 16 FF0000FF
run 0 generate -q "$work/sheet.png" --region 16,0,16,16 --palette FFFFFF,FF0000,0000FF,000 -o "$work/region.dat"
run 0 generate -q "$work/red.png" --palette FFFFFF,FF0000,0000FF,000 -o "$work/red.dat"
check "--region takes the rectangle" cmp -s "$work/region.dat" "$work/red.dat"
run 0 generate "$work/sheet.png" --region 8,4,40,20 -o /dev/null
check "--region: tile counts from W and H" contains "$work/err" "Image is 3 horizontal by 2 vertical tiles"

# A run opens its picture once, and every pass reads that file: a new file put in its place while
# the run waits between --strict's survey and the conversion (an editor saving) is not read, and
# a file written in place meanwhile, before the conversion or during it, is refused, nothing
# written. The run is held at its first message (-v's line naming the picture, once the
# conversion has read the header; the report of --strict -v's survey comes after the
# conversion) while the picture is replaced.
paused() { python3 "$(dirname "$0")/paused_run.py" "$@" 2>"$work/err"; }
grey=FFFFFF,AAAAAA,555555,000000
mkdir -p "$work/held"
pic "$work/held/checked.png" 64 32 FFFFFFFF 16,0,16,16=000000FF
pic "$work/held/other.png" 64 32 FF8040FF
run 0 generate "$work/held/checked.png" -q --palette $grey -o "$work/held/checked.dat"
cp "$work/held/checked.png" "$work/held/pic.png"
paused "mv '$work/held/other.png' '$work/held/pic.png'" -- "$cli" generate "$work/held/pic.png" --strict -v -q --palette $grey -o "$work/held/out.dat"
check "a picture replaced between passes: the one checked is converted" cmp -s "$work/held/out.dat" "$work/held/checked.dat"
# A BMP cut short while its rows are read is named for the change too, not as truncated.
pic "$work/held/other.bmp" 64 32 FF8040FF
while IFS='|' read -r when held write; do
  pic "$work/held/pic.bmp" 64 32 FFFFFFFF 16,0,16,16=000000FF
  touch -d 2020-01-01 "$work/held/pic.bmp"
  rm -f "$work/held/out.dat"
  paused "$write '$work/held/pic.bmp'" -- "$cli" generate "$work/held/pic.bmp" $held --palette $grey -o "$work/held/out.dat"
  check "a BMP written in place $when: refused" [ $? -eq 1 ]
  check "a BMP written in place $when: named" contains "$work/err" "corvane-cli: $work/held/pic.bmp: changed while it was read: another program wrote it meanwhile"
  check "a BMP written in place $when: nothing written" [ ! -e "$work/held/out.dat" ]
done <<EOF_
between passes|--strict -v -q|cat '$work/held/other.bmp' >
while converted|-v|cat '$work/held/other.bmp' >
cut short while converted|-v|: >
EOF_
expect 1 "corvane-cli: $work/sheet.png: --region 60,0,8,8 reaches past the picture's 64 × 32 pixels" generate "$work/sheet.png" --region 60,0,8,8 -o x.dat
for bad in 1,2,3 1,2,3,0 a,b,c,d -1,0,4,4; do
  expect 2 "invalid value for --region: '$bad' (X,Y,W,H" generate "$work/sheet.png" --region "$bad" -o x.dat
done

# --palette picture on a picture that is not indexed: lightest first, whatever the pixels' order.
pic "$work/order1.png" 16 16 808080FF 0,0,1,1=000000FF 15,15,1,1=FFFFFFFF
pic "$work/order2.png" 16 16 808080FF 0,0,1,1=FFFFFFFF 15,15,1,1=000000FF
for n in 1 2; do
  run 0 generate -q "$work/order$n.png" --palette picture --export-palette "$work/order$n.hex" -o /dev/null
done
check "picture palette: lightest first" [ "$(cat "$work/order1.hex")" = $'ffffff\n808080\n000000\n000000' ]
check "picture palette: an edit renumbers nothing" cmp -s "$work/order1.hex" "$work/order2.hex"

# Photos: --palette auto, --match and --dither. A picture of three colours gets exactly those,
# lightest first, from a file and from standard input alike; -v names them.
run 0 generate "$work/order1.png" --palette auto -v --export-palette "$work/auto.hex" -o "$work/auto.dat"
check "auto palette: the picture's colours, lightest first" [ "$(cat "$work/auto.hex")" = $'ffffff\n808080\n000000\n000000' ]
check "-v names the chosen colours" contains "$work/err" "--palette auto chose FFFFFF,808080,000000,000000"
"$cli" generate - --palette auto -q -o - <"$work/order1.png" >"$work/auto-stdin.dat"
check "auto palette from standard input" cmp -s "$work/auto-stdin.dat" "$work/auto.dat"
"$cli" generate - --palette auto -q -o - < <(cat "$work/order1.png") >"$work/auto-pipe.dat"
check "auto palette from a pipe" cmp -s "$work/auto-pipe.dat" "$work/auto.dat"
# A pipe read more than once is kept in memory, within the budget; a file given as standard
# input is read where it lies, and is not.
head -c 1100000 /dev/zero >"$work/mib.bin"
expect 1 "<standard input>: over the memory budget: --palette picture, --palette auto" generate - --palette auto --max-memory 1 -o x.dat < <(cat "$work/mib.bin")
expect 1 "<standard input>: not a BMP, GIF" generate - --palette auto --max-memory 1 -o x.dat <"$work/mib.bin"
run 0 generate --sample -q --palette auto --export-palette "$work/auto-sample.hex" -o /dev/null
run 0 generate --sample -q --palette auto --export-palette "$work/auto-sample2.hex" -o /dev/null
check "auto palette: the same every time" cmp -s "$work/auto-sample.hex" "$work/auto-sample2.hex"
check "auto palette: four colours for the sample" [ "$(sort -u "$work/auto-sample.hex" | wc -l)" -eq 4 ]
# The defaults are the exact rule, byte for byte; no strength is no dithering.
for same in "--match rgb" "--dither none" "--dither floyd-steinberg --dither-strength 0" "--dither ordered --dither-strength 0"; do
  run 0 generate --sample -q $same -o "$work/match.dat"
  check "$same: the default bytes" cmp -s "$work/match.dat" "$work/sample.dat"
done
for kind in floyd-steinberg atkinson ordered; do
  run 0 generate --sample -q --dither $kind --match oklab -o "$work/$kind.dat"
  run 0 generate --sample -q --dither $kind --match oklab -o "$work/$kind-again.dat"
  check "--dither $kind changes the bytes" differ "$work/$kind.dat" "$work/sample.dat"
  check "--dither $kind: the same every time" cmp -s "$work/$kind.dat" "$work/$kind-again.dat"
done
# Black is nearer orange than blue by RGB, nearer blue in OKLab.
pic "$work/black.png" 16 16 000000FF
expect_row "$work/black.png" 3333_3333_3333_3333
expect_row "$work/black.png" --match oklab 2222_2222_2222_2222
# In a batch each picture gets its own palette, and -v names it.
mkdir -p "$work/auto-batch"
run 0 generate "$work/order1.png" "$work/sheet.png" --palette auto --export-palette --out-dir "$work/auto-batch" -q
check "batch: each picture's own palette, four colours" [ "$(cat "$work/auto-batch/sheet.gpl" | grep -c '^ *[0-9]')" -eq 4 ]
check "batch: each picture's own palette, its red" contains "$work/auto-batch/sheet.gpl" "255 0 0"
check "batch: and the other's" contains "$work/auto-batch/order1.gpl" "128 128 128"
# Every bad value in one run.
expect 2 "invalid value for --match: 'lab' (rgb or oklab)" generate --sample --match lab --dither fs --dither-strength 101 -o x.dat
check "bad --dither named" contains "$work/err" "invalid value for --dither: 'fs' (none, floyd-steinberg, atkinson or ordered)"
check "bad --dither-strength named" contains "$work/err" "invalid value for --dither-strength: '101' (a whole number from 0 to 100)"
expect 2 "--dither-strength goes with --dither KIND" generate --sample --dither-strength 50 -o x.dat
# Error diffusion holds rows of error beside the band, 48 bytes a pixel: they count against the
# budget too. A band of 8192 pixels' rows takes 0.8 MiB with the decoder's, and 1.2 MiB with them.
python3 "$fixtures/../cli/make_picture.py" "$work/wide.png" 8192 16 808080FF
expect 0 "Image is 512 horizontal by 1 vertical" generate "$work/wide.png" --max-memory 1 -o x.dat
expect 1 "a band of 512 tiles across needs about 1.2 MiB, over the memory budget of 1 MiB (--max-memory raises it)" generate "$work/wide.png" --max-memory 1 --dither atkinson -o x.dat
expect 2 "no picture given" generate --palette auto --export-palette x.gpl

# Transparent pixels without --transparent are named once; -q silences it, --werror fails.
pic "$work/sprite.png" 16 16 00000000 4,4,8,8=FF0000FF
expect 0 "corvane-cli: warning: $work/sprite.png: 192 pixels are transparent and take the colour stored under them; --transparent INDEX" generate "$work/sprite.png" -v -o x.dat
check "the transparency warning comes once" [ "$(grep -c "are transparent" "$work/err")" -eq 1 ]
expect 0 "" generate "$work/sprite.png" -q -o x.dat
check "-q silences the transparency warning" [ ! -s "$work/err" ]
expect 0 "" generate "$work/sprite.png" -q --transparent 1 -o x.dat
check "--transparent: no warning" [ ! -s "$work/err" ]
expect 1 "corvane-cli: error (--werror): $work/sprite.png: 192 pixels are transparent" generate "$work/sprite.png" -q --werror -o x.dat --listing x.txt
expect 1 "corvane-cli: error (--werror): $work/jasc.pal: the palette holds 6 colours" generate --sample --palette-file "$work/jasc.pal" --werror -o x.dat
expect 1 "corvane-cli: error (--werror): $work/jasc.pal: the palette holds 6 colours" decode "$work/sample.dat" -x 15 --palette-file "$work/jasc.pal" --werror -o x.png

# Colours as #RGB; the palette written without a picture.
run 0 generate --palette '#FFF,f00,#0f0,00F' --export-palette "$work/short.hex"
check "#RGB colours, the palette alone" [ "$(cat "$work/short.hex")" = $'ffffff\nff0000\n00ff00\n0000ff' ]
check "the palette alone prints no message" [ ! -s "$work/err" ]
check "the palette alone prints nothing on standard output" [ ! -s "$work/out" ]
run 0 generate --palette-file "$work/short.hex" --export-palette "$work/short.gpl"
check "a palette file converted alone" contains "$work/short.gpl" "255 0 0"$'\t'"Color #2"
expect 2 "no picture given" generate --palette picture --export-palette x.gpl
expect 2 "no picture given" generate --palette 000,111,222,333 --export-palette x.gpl -o x.dat

# The usage errors of one run all show, a value missing among them; a typo is named and its
# value is no picture.
expect 2 "corvane-cli: option --output needs a value" generate --order=zz -x q -o
check "a missing value hides no other error" [ "$(grep -cE "invalid value for (--order|-x)" "$work/err")" -eq 2 ]
expect 2 "corvane-cli: unknown option --ouput (did you mean --output?)" generate --sample --ouput x.dat
check "a typo's value is no picture" lacks "$work/err" "pictures given|--sample and a picture"
expect 2 "unknown option --trasparent (did you mean --transparent?)" generate --sample --trasparent 1 -o x.dat
for ext in jpg gif txt; do
  expect 2 "corvane-cli: --preview p.$ext: the preview is written as .png or .bmp" generate --sample --preview "p.$ext"
done
expect 2 "--c-header goes with --c-array" generate --sample --c-header x.h
expect 2 "invalid value for --symbol: 'char' (a C identifier" generate --sample --c-array x.h --symbol char

# C: the header goes into two files of one program, and twice into one; a keyword name gets _.
run 0 generate -q --sample -o "$work/src.dat" --c-array "$work/char.h" --asm "$work/char.inc"
check "no keyword as a symbol" contains "$work/char.h" "static const uint8_t char_[] = {"
check "the assembler's end label" grep -qx "char__end:" "$work/char.inc"
check "the assembler's size" grep -qx "char__size EQU 11520" "$work/char.inc"
mkdir -p "$work/c"
cat >"$work/c/main.c" <<'EOF_C'
#include <stdio.h>
#include "char.h"
#include "char.h"
const uint8_t* other(void);
int main(void) {
    char check[char__size == sizeof char_ && char__tiles_x * char__tiles_y * 64 == char__size ? 1 : -1];
    (void)check;
    return fwrite(other(), 1, char__size, stdout) != char__size;
}
EOF_C
printf '#include "char.h"\nconst uint8_t* other(void) { return char_; }\n' >"$work/c/other.c"
run 0 generate -q --sample -o /dev/null --c-array "$work/c/level.c" --c-header "$work/c/level.h"
cat >"$work/c/split.c" <<'EOF_C'
#include <stdio.h>
#include "level.h"
#include "level.h"
const uint8_t* other(void);
int main(void) { return fwrite(other(), 1, level_size, stdout) != level_size; }
EOF_C
printf '#include "level.h"\nconst uint8_t* other(void) { return level; }\n' >"$work/c/split-other.c"
if command -v cc >/dev/null; then
  cp "$work/char.h" "$work/c/"
  check "a header in two files and twice in one links" cc -std=c99 -Wall -Werror -o "$work/c/twice" "$work/c/main.c" "$work/c/other.c"
  "$work/c/twice" >"$work/c/twice.dat"
  check "the header's bytes" cmp -s "$work/src.dat" "$work/c/twice.dat"
  check "--c-array .c with --c-header links" cc -std=c99 -Wall -Werror -o "$work/c/split" "$work/c/split.c" "$work/c/split-other.c" "$work/c/level.c"
  "$work/c/split" >"$work/c/split.dat"
  check "one definition, the same bytes" cmp -s "$work/src.dat" "$work/c/split.dat"
fi
# GNU as: assembled and linked bytes, the size constant and the end label.
run 0 generate -q --sample -o /dev/null --asm "$work/gas.s" --asm-dialect gas
if command -v as >/dev/null && command -v objcopy >/dev/null; then
  check "gas source assembles" as -o "$work/gas.o" "$work/gas.s"
  objcopy -O binary -j .rodata "$work/gas.o" "$work/gas.bin"
  check "gas bytes" cmp -s "$work/src.dat" "$work/gas.bin"
  check "gas symbols" [ "$(nm "$work/gas.o" | awk '{print $2, $3}' | sort | tr '\n' ' ')" = "A gas_size A gas_tiles_x A gas_tiles_y R gas R gas_end " ]
  check "gas size" [ "$(nm "$work/gas.o" | awk '$3 == "gas_size" {print $1}')" = "0000000000002d00" ]
fi
run 0 generate -q --sample -o /dev/null --asm "$work/b2.s" --asm-dialect .byte
check ".byte size" grep -qx "b2_size = 11520" "$work/b2.s"

# Option files: anywhere, nested, comments, an option and its value on one line.
printf '# the colours\n--palette FFFFFF,FF0000,0000FF,000\n\n@%s\n' "$work/inner.opts" >"$work/outer.opts"
printf -- '--region=16,0,16,16\n  -q  \n' >"$work/inner.opts"
run 0 generate "$work/sheet.png" @"$work/outer.opts" -o "$work/opts.dat"
check "option files give the options" cmp -s "$work/opts.dat" "$work/red.dat"
check "option files: -q from the nested one" [ ! -s "$work/err" ]
printf '@%s\n' "$work/loop.opts" >"$work/loop.opts"
expect 2 "corvane-cli: $work/loop.opts:1: option file $work/loop.opts is nested more than 16 files deep" generate --sample @"$work/loop.opts"
expect 1 "corvane-cli: $work/none.opts: option file cannot be read (No such file or directory)" generate --sample @"$work/none.opts"
expect 1 "corvane-cli: @x.png: not found" generate -o x.dat -- @x.png
# An option file's words are read as the command line's: its problems name the file and line,
# with the same suggestions; a byte order mark at its start is no word.
printf -- '-q\n\n--flps\n--palette=\n' >"$work/typo.opts"
expect 2 "corvane-cli: $work/typo.opts:3: unknown option --flps (did you mean --flips?)" generate --sample @"$work/typo.opts" -o x.dat
check "an option file's empty value names its line" contains "$work/err" "corvane-cli: $work/typo.opts:4: invalid value for --palette: ''"
printf '\xef\xbb\xbf--palette FFFFFF,FF0000,0000FF,000\n--region 16,0,16,16\n' >"$work/bom.opts"
run 0 generate "$work/sheet.png" @"$work/bom.opts" -q -o "$work/bom.dat"
check "a byte order mark is skipped" cmp -s "$work/bom.dat" "$work/red.dat"
# Sixteen files deep is allowed, seventeen is not; files that name each other over and over are
# refused once their words pass 1 MiB, long before the memory fills, naming the line that did it.
for k in $(seq 1 17); do printf '@%s\n' "$work/deep$((k + 1)).opts" >"$work/deep$k.opts"; done
printf -- '-q\n' >"$work/deep17.opts"
printf -- '-q\n' >"$work/deep18.opts"
expect 0 "" generate --sample @"$work/deep2.opts" -o x.dat
expect 2 "corvane-cli: $work/deep16.opts:1: option file $work/deep17.opts is nested more than 16 files deep" generate --sample @"$work/deep1.opts" -o x.dat
for f in a b c; do
  next=$(printf '%s' "$f" | tr abc bcd)
  for _ in $(seq 300); do printf '@%s\n' "$work/fan-$next.opts"; done >"$work/fan-$f.opts"
done
printf -- '--quiet\n' >"$work/fan-d.opts"
expect 2 "the option files expand to more than 1 MiB of text" generate --sample @"$work/fan-a.opts" -o x.dat
check "the fan-out names the file and line" grep -qE "^corvane-cli: $work/fan-[a-d].opts:[0-9]+: the option files" "$work/err"
check "the fan-out is one line and the hint" lines_are "$work/err" 2
# A sidecar's typo gets the command line's suggestion.
mkdir -p "$work/side"
pic "$work/side/hero.png" 16 16 FFFFFFFF
printf -- '--flps\n' >"$work/side/hero.corvane"
expect 2 "corvane-cli: $work/side/hero.corvane:1: unknown option --flps (did you mean --flips?)" generate "$work/side/hero.png" --out-dir out
# Empty values are refused for every option that takes one, naming it.
for opt in --palette --symbol --asm-dialect --region --order --match --dither --max-memory --out-dir; do
  expect 2 "invalid value for $opt: ''" generate --sample --c-array x.h --asm x.s $opt '' -o x.dat
done
for opt in --palette --map --palette-file; do
  expect 2 "invalid value for $opt: ''" decode "$work/sample.dat" -x 15 -o x.png $opt ''
done
expect 2 "invalid value for --listing: ''" generate "$work/side/hero.png" --out-dir out --listing ''
# An option that means nothing without another is refused, one way for all.
expect 2 "corvane-cli: --symbol goes with --c-array or --asm" generate --sample --symbol tiles -o x.dat
expect 2 "corvane-cli: --asm-dialect goes with --asm" generate --sample --asm-dialect gas --c-array x.h
expect 2 "corvane-cli: --map-base goes with --map FILE" decode "$work/sample.dat" -x 15 --map-base 3 -o x.png
expect 2 "corvane-cli: --map-listing goes with --unique, --flips, --tileset or --shared-tiles" generate --sample --unique=no --map-listing m.txt
expect 0 "" generate --sample -q --asm "$work/partner.s" --symbol tiles --asm-dialect gas -o /dev/null

# A batch writes every output into a folder it makes; sidecars give a picture its own options.
mkdir -p "$work/many"
pic "$work/many/hero.png" 32 16 FFFFFFFF 0,0,16,16=FF0000FF
pic "$work/many/item.png" 64 32 FFFFFFFF 16,0,16,16=FF0000FF
printf -- '--region 16,0,16,16\n--preview .bmp\n' >"$work/many/item.corvane"
run 0 generate "$work/many/hero.png" "$work/many/item.png" --out-dir "$work/many/out/gfx" --palette FFFFFF,FF0000,0000FF,000 \
  --listing --c-array --asm --preview --export-palette -v
check "batch: every output" [ "$(cd "$work/many/out/gfx" && ls | tr '\n' ' ')" = "hero.dat hero.gpl hero.h hero.inc hero.png hero.txt item.bmp item.dat item.gpl item.h item.inc item.txt " ] || ls "$work/many/out/gfx" >&2
check "batch: the sidecar's region" cmp -s "$work/many/out/gfx/item.dat" "$work/red.dat"
check "batch: -v names the sidecars" contains "$work/err" "corvane-cli: 1 sidecar read: $work/many/item.corvane"
check "batch: a preview is a picture" [ "$(head -c 2 "$work/many/out/gfx/item.bmp")" = BM ]
run 0 generate -q "$work/many/hero.png" --out-dir "$work/many/split" --c-array --c-header --asm --asm-dialect gas --export-palette=.pal
check "batch: .c, .h, .s, .pal" [ "$(cd "$work/many/split" && ls | tr '\n' ' ')" = "hero.c hero.dat hero.h hero.pal hero.s " ]
printf -- '--out-dir elsewhere\nother.png\n--frobnicate\n' >"$work/many/hero.corvane"
expect 2 "corvane-cli: $work/many/hero.corvane:1: --out-dir belongs to the command line, not to one picture" generate "$work/many/hero.png" "$work/many/item.png" --out-dir out
check "a bad sidecar: its picture named" contains "$work/err" "$work/many/hero.corvane:2: a sidecar names no picture: 'other.png'"
check "a bad sidecar: its unknown option" contains "$work/err" "$work/many/hero.corvane:3: unknown option --frobnicate"
rm "$work/many/hero.corvane"
expect 2 "--listing and --asm would both write DIR/NAME.inc" generate "$work/many/hero.png" --out-dir out --listing .inc --asm
# No output replaces an input, whichever way it was asked for: by a sidecar, beside a palette
# file or an option file the run reads; in a batch as in a single run.
mkdir -p "$work/own"
pic "$work/own/hero.png" 32 16 FF8040FF
printf 'GIMP Palette\nName: six\n0 0 0\n85 85 85\n170 170 170\n255 255 255\n1 2 3\n4 5 6\n' >"$work/own/hero.gpl"
printf -- '--listing .opts\n' >"$work/own/hero.opts"
printf -- '-q\n' >"$work/own/quiet.opts"
for kept in hero.png hero.gpl hero.opts quiet.opts; do cp "$work/own/$kept" "$work/own/$kept.kept"; done
while IFS='|' read -r sidecar message args; do
  [ -n "$sidecar" ] && printf -- "$sidecar" >"$work/own/hero.corvane"
  eval "run 2 generate $args"
  check "an input kept: $message" contains "$work/err" "corvane-cli: $message is the file being read: choose another name"
  rm -f "$work/own/hero.corvane"
done <<EOF_
--preview\n|$work/own/hero.corvane:1: --preview $work/own/hero.png|"$work/own/hero.png" --out-dir "$work/own"
--listing .png\n|$work/own/hero.corvane:1: --listing $work/own/hero.png|"$work/own/hero.png" --out-dir "$work/own"
|--export-palette $work/own/hero.gpl|"$work/own/hero.png" --out-dir "$work/own" --palette-file "$work/own/hero.gpl" --export-palette
--palette-file $work/own/hero.gpl\n|--export-palette $work/own/hero.gpl|"$work/own/hero.png" --out-dir "$work/own" --export-palette
|--listing $work/own/hero.opts|"$work/own/hero.png" --out-dir "$work/own" @"$work/own/hero.opts"
|--listing $work/own/quiet.opts|"$work/own/hero.png" -o /dev/null --listing "$work/own/quiet.opts" @"$work/own/quiet.opts"
EOF_
for kept in hero.png hero.gpl hero.opts quiet.opts; do
  check "an input kept: $kept" cmp -s "$work/own/$kept" "$work/own/$kept.kept"
done
check "an input kept: nothing written" [ "$(ls "$work/own" | tr '\n' ' ')" = "hero.gpl hero.gpl.kept hero.opts hero.opts.kept hero.png hero.png.kept quiet.opts quiet.opts.kept " ]
expect 2 "--preview '.gif': the extension must be one of .png, .bmp" generate "$work/many/hero.png" --out-dir out --preview .gif

# ---- Pictures that do not read.
head -c 60 "$fixtures/pictures/rgb.png" >"$work/truncated.png"
head -c 300 /dev/urandom >"$work/noise.png"

# A 24-bit BMP header that claims 10000 × 10000 pixels and ends there.
printf 'BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x10\x27\0\0\x10\x27\0\0\x01\0\x18\0\0\0\0\0\0\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0' >"$work/lying.bmp"

# ---- A table of command lines that must fail: status, the first line of stderr, arguments.
# Every one leaves its folder empty. Usage errors exit 2, files and pictures that cannot be used 1.
expect 2 "corvane-cli: no picture given: name one, or use --sample for the built-in sample" generate -o x.dat
expect 2 "corvane-cli: --sample and a picture both given: choose one" generate --sample "$work/decoded.png" -o x.dat
expect 1 "corvane-cli: '': not found" generate "" -o x.dat
expect 1 "corvane-cli: $work/missing.png: not found" generate "$work/missing.png" -o x.dat
expect 1 "corvane-cli: $work/truncated.png: truncated: the file ends before the picture's data" generate "$work/truncated.png" -o x.dat
expect 1 "corvane-cli: $work/noise.png: not a BMP, GIF, JPEG, PNG, PNM or TGA picture" generate "$work/noise.png" -o x.dat
expect 1 "corvane-cli: $work: cannot be read" generate "$work" -o x.dat
expect 1 "corvane-cli: \$'$work/a\\nb.png': not found" generate "$work/a"$'\n'"b.png" -o x.dat
check "a control character keeps the message on one line" lines_are "$work/err" 1
expect 1 "$work/lying.bmp: corrupt: the header claims 10000 × 10000 pixels, more than a file of 54 bytes can hold (--trust-header reads it anyway)" generate "$work/lying.bmp" -o x.dat
expect 1 "$work/lying.bmp: truncated: the file ends before the picture's data" generate "$work/lying.bmp" --trust-header -o x.dat
expect 1 "236 × 191 pixels, over the limit of 1000 pixels; --max-pixels raises the limit" generate --sample --max-pixels 1000 -o x.dat
expect 1 "corvane-cli: <built-in sample>: a grid of 100000 × 100000 tiles is 1600000 × 1600000 pixels, over the limit of 268435456 pixels; --max-pixels raises the limit" generate --sample -x 100000 -y 100000 -o x.dat
check "no summary for a run that fails" lacks "$work/err" "Image is"
expect 1 "corvane-cli: $work/no-such-dir/x.dat: its folder does not exist" generate --sample -o "$work/no-such-dir/x.dat"
check "the path appears once" [ "$(grep -o "no-such-dir" "$work/err" | wc -l)" -eq 1 ]
expect 1 "corvane-cli: /dev/full: the disk is full" generate --sample --listing /dev/full
# A folder where a file is expected is named as one, whichever option gives it.
mkdir -p "$work/a-folder"
expect 1 "corvane-cli: $work/a-folder: a folder, not a file" generate --sample -o "$work/a-folder"
expect 1 "corvane-cli: $work/a-folder: a folder, not a file" decode "$work/a-folder" -x 1 -o x.png
expect 1 "corvane-cli: $work/a-folder: a folder, not a file" generate --sample --palette-file "$work/a-folder" -o x.dat
expect 1 "corvane-cli: $work/a-folder: cannot be read (a folder, not a picture)" generate "$work/a-folder" -o x.dat
expect 1 "corvane-cli: $work/big.gpl: too large (more than 1048576 bytes)" generate --sample --palette-file "$work/big.gpl" -o x.dat
expect 1 "corvane-cli: $work/three.hex: the palette holds 3 colours, and four are needed" generate --sample --palette-file "$work/three.hex" -o x.dat
expect 1 "corvane-cli: $work/bad.gpl: line 3 of the GIMP palette is no colour 'R G B'" generate --sample --palette-file "$work/bad.gpl" -o x.dat
expect 1 "corvane-cli: $work/noise.act: not a palette file" generate --sample --palette-file "$work/noise.act" -o x.dat
expect 1 "corvane-cli: $work/none.gpl: not found" generate --sample --palette-file "$work/none.gpl" -o x.dat
expect 2 "invalid value for -x: '0' (a whole number from 1 to 134217727)" decode "$work/sample.dat" -x 0 -y 12 -o x.png
expect 1 "corvane-cli: $work/sample.dat: File size does not match X and Y settings. Aborting..." decode "$work/sample.dat" -x 15 -y 11 -o x.png
head -c 100 "$work/sample.dat" > "$work/partial.dat"
expect 1 "corvane-cli: $work/partial.dat: File size does not match X and Y settings. Aborting... (the file holds 100 bytes, which is no whole number of tiles (64 bytes each))" decode "$work/partial.dat" -x 7 -o x.png
# 180 tiles, 7 a row: 26 rows, the last with 5 tiles and two empty cells of Color #1.
run 0 decode "$work/sample.dat" -x 7 -o "$work/padded.png"
check "a last row of tiles padded" [ "$(identify -format '%wx%h' "$work/padded.png")" = 112x416 ]
check "the padding is Color #1" [ "$(convert "$work/padded.png" -crop 32x16+80+400 -unique-colors -format '%k' info:)" = 1 ]
expect 1 "corvane-cli: $work/nothing.dat: not found" decode "$work/nothing.dat" -x 1 -o x.png
expect 2 "would both write ./one.dat: rename one" generate "$work/batch/in/one.png" "$work/batch/other/one.bmp" --out-dir .
expect 1 "corvane-cli: $work/sample.dat/none: the output folder cannot be made (Not a directory)" generate "$work/batch/in/one.png" --out-dir "$work/sample.dat/none"
expect 2 "-o names one file: with --out-dir the packed bytes go to DIR/NAME.dat" generate "$work/batch/in/one.png" --out-dir . -o x.dat
expect 2 "2 pictures given: one at a time, or many with --out-dir DIR" generate "$work/batch/in/one.png" "$work/batch/in/two.picture.png" -o x.dat
expect 2 "--jobs goes with --out-dir" generate --sample --jobs 2 -o x.dat
# A run that fails writes nothing: every output is checked before the first byte.
expect 1 "corvane-cli: $work/case/missing/part.inc: its folder does not exist" generate --sample -o part.dat --listing "$work/case/missing/part.inc"
expect 2 "invalid value for -x: '0'" generate --sample -x 0 -o x.dat --listing x.txt --preview p.png
# Outputs are checked by name before any is written: one standard output, no file twice, never
# the input. Devices take any number of writers.
expect 2 "at most one output may be standard output: -o and --listing both write to it" generate --sample -o - --listing -
expect 2 "at most one output may be standard output: -o and --preview both write to it" generate --sample -o /dev/stdout --preview -
expect 2 "-o and --listing both name ./same: give each output a file of its own" generate --sample -o same --listing ./same
printf 'old' >"$work/case-keep.dat"; ln -sf "$work/case-keep.dat" "$work/case-link.dat"
expect 2 "-o and --preview both name $work/case-link.dat" generate --sample -o "$work/case-keep.dat" --preview "$work/case-link.dat"
expect 2 "--preview $work/decoded.png is the file being read: choose another name" generate "$work/decoded.png" -o x.dat --preview "$work/decoded.png"
expect 2 "-o $work/sample.dat is the file being read" decode "$work/sample.dat" -x 15 -o "$work/sample.dat"
expect 0 "" generate --sample -q -o /dev/null --listing /dev/null --preview /dev/null
expect 1 "corvane-cli: <built-in sample>: --palette picture found 20168 colours, and takes at most four; give the colours with --palette or --palette-file" generate --sample --palette picture -o x.dat
expect 1 "--palette picture found 4 colours besides the transparent ones, and takes at most three" generate "$work/decoded.png" --palette picture --transparent 1 -o x.dat
expect 1 "corvane-cli: <built-in sample>: 45072 pixels are none of the four colours exactly (--strict): (0, 0) 4B86C2, (1, 0) 558FC3, (2, 0) 4F91C8, (3, 0) 518FC8, (4, 0) 4C88C3, ..." generate --sample --strict -o x.dat --listing x.txt
expect 2 "--alpha-threshold goes with --transparent INDEX" generate --sample --alpha-threshold 10 -o x.dat
# Usage: every message is ours and names the option and what it accepts.
expect 2 "corvane-cli: invalid value for -x: 'abc' (a whole number from 1 to 134217727)" generate --sample -x abc
expect 2 "corvane-cli: unknown option --frobnicate" generate --sample --frobnicate
expect 2 "corvane-cli: option --x-tiles needs a value" generate --sample -x
expect 2 "corvane-cli: option --sample is a switch and takes no value" generate --sample=maybe
expect 2 "corvane-cli: option --x-tiles is given more than once" generate --sample -x 3 --x-tiles=4
expect 1 "corvane-cli: --sample: not found" generate -o x.dat -- --sample
expect 2 "corvane-cli: unknown command 'frobnicate' (generate, decode or help)" frobnicate
expect 2 "corvane-cli: no command given"
expect 2 "corvane-cli: unknown option --palette" --palette 000000
expect 2 "corvane-cli: -o y.gif: decode writes .png or .bmp pictures" decode "$work/sample.dat" -x 15 -o y.gif
expect 2 "corvane-cli: -o y.jpg: decode writes .png or .bmp pictures" decode "$work/sample.dat" -x 15 -o y.jpg
expect 2 "corvane-cli: decode needs -x or -y (or both)" decode "$work/sample.dat" -o y.png
expect 2 "corvane-cli: --export-palette p.txt: the name must end in .gpl, .pal, .act or .hex" generate --sample --export-palette p.txt
expect 2 "corvane-cli: --palette and --palette-file both give the colours" generate --sample --palette "$pal" --palette-file "$work/p.hex"
expect 2 "corvane-cli: invalid value for --symbol: '1up' (a C identifier" generate --sample --c-array x.c --symbol 1up
expect 2 "corvane-cli: invalid value for --asm-dialect: 'dc.b' (rgbasm, pasmo, z80asm, ca65, 64tass, gas, db or .byte)" generate --sample --asm x.s --asm-dialect dc.b
expect 2 "invalid value for -x: '0'" generate --sample -x 0 --c-array x.c -o x.dat
# Every bad argument in one run, then the hint.
expect 2 "corvane-cli: invalid value for -x: '-3'" generate --sample -x -3 --order sideways --palette red
check "bad order" contains "$work/err" "corvane-cli: invalid value for --order: 'sideways' (x-then-y or y-then-x)"
check "bad palette" contains "$work/err" "corvane-cli: invalid value for --palette: 'red' (four hex colours RRGGBB or RGB separated by commas, picture or auto)"
check "hint" contains "$work/err" "Run 'corvane-cli help' for usage."
check "no library wording" lacks "$work/err" "[Cc]ould not convert|was not expected|required|\bU?INT\b"

# The extreme values of every numeric option: the last good value runs or fails cleanly, one past
# it and beyond 64 bits are usage errors, and nothing ends in an uncaught exception.
too_big=99999999999999999999999
for opt in "-x 134217728" "-y 134217728" "-x $too_big" "--max-pixels 0" "--max-pixels 18446744073709551616" \
           "--max-memory 0" "--max-memory 17592186044416" "--max-memory $too_big" "-x ''" "-y -1"; do
  eval "expect 2 'invalid value for ${opt%% *}' generate --sample $opt -o x.dat"
done
for opt in "--transparent 0" "--transparent 5" "--transparent $too_big"; do
  eval "expect 2 'invalid value for ${opt%% *}' generate --sample $opt -o x.dat"
done
for opt in "--alpha-threshold 0" "--alpha-threshold 256" "--alpha-threshold $too_big"; do
  eval "expect 2 'invalid value for ${opt%% *}' generate --sample --transparent 1 $opt -o x.dat"
done
for opt in "--jobs 0" "--jobs 1025" "--jobs $too_big"; do
  eval "expect 2 'invalid value for ${opt%% *}' generate $work/decoded.png --out-dir . $opt"
done
for opt in "-x 15 -y 15 --max-pixels 0" "-x 0 -y $too_big"; do
  eval "expect 2 'invalid value for' decode $work/sample.dat $opt -o x.png"
done
expect 1 "a band of 134217727 tiles across needs about 24577 MiB, over the memory budget of 1024 MiB (--max-memory raises it)" generate --sample -x 134217727 -y 134217727 --max-pixels 18446744073709551615 -o x.dat
check "a huge grid is no internal error" lacks "$work/err" "internal error"
expect 1 "tiles is 2147483632 × 2147483632 pixels, over the limit of 268435456 pixels; --max-pixels raises the limit" decode "$work/sample.dat" -x 134217727 -y 134217727 -o x.png
expect 0 "Image is 15 horizontal" generate --sample --max-pixels 18446744073709551615 --max-memory 17592186044415 -o x.dat

# A zero tile count is a usage error for every output: no empty .dat.
expect 2 "invalid value for -y: '0' (a whole number from 1 to 134217727)" generate --sample -x 0 -y 0 -q -o x.dat
expect 2 "invalid value for -x: '0'" generate --sample -x 0 -o x.dat --listing x.txt
expect 2 "invalid value for -y: '0'" decode "$work/sample.dat" -y 0 -o x.png

# A failed write leaves the old file as it was: outputs are all staged before any is replaced.
printf 'old' >"$work/keep.dat"
run 1 generate --sample -o "$work/keep.dat" --listing "$work/no-such-dir/x.txt"
check "other outputs untouched" [ "$(cat "$work/keep.dat")" = old ]
check "no temporary left" [ -z "$(find "$work" -name '.*')" ]

# Standard output by name is written through its descriptor: into a pipe, or appended by >>.
"$cli" generate --sample -o /dev/stdout 2>"$work/err" | cat >"$work/piped.dat"
check "-o /dev/stdout into a pipe exits 0" [ "${PIPESTATUS[0]}" -eq 0 ]
check "-o /dev/stdout into a pipe" cmp -s "$work/piped.dat" "$work/sample.dat"
printf 'old;' >"$work/appended.dat"
"$cli" generate --sample -o /dev/stdout 2>"$work/err" >>"$work/appended.dat"
check "-o /dev/stdout under >> exits 0" [ $? -eq 0 ]
check "-o /dev/stdout under >> keeps the old bytes" [ "$(head -c 4 "$work/appended.dat")" = "old;" ]
check "-o /dev/stdout under >> appends" cmp -s <(tail -c +5 "$work/appended.dat") "$work/sample.dat"

# A reader that stops early: by default the broken pipe ends the run (status 141) and the file
# output staged beside it is removed; with SIGPIPE ignored the failure is an error that says bytes
# had gone out. Either way the old file stays as it was.
"$cli" generate --sample -o "$work/keep.dat" --listing - 2>"$work/err" | head -c 10 >/dev/null
check "broken pipe ends the run" [ "${PIPESTATUS[0]}" -eq 141 ]
check "broken pipe keeps the old file" [ "$(cat "$work/keep.dat")" = old ]
check "broken pipe leaves no temporary" [ -z "$(find "$work" -name '.*')" ]
(
  trap '' PIPE
  "$cli" generate --sample -o "$work/keep.dat" --listing - 2>"$work/err" | head -c 10 >/dev/null
  echo "${PIPESTATUS[0]}" >"$work/status"
)
check "ignored SIGPIPE exits 1" [ "$(cat "$work/status")" -eq 1 ]
check "ignored SIGPIPE says bytes went out" contains "$work/err" "bytes went out: Broken pipe"
check "ignored SIGPIPE keeps the old file" [ "$(cat "$work/keep.dat")" = old ]
check "ignored SIGPIPE leaves no temporary" [ -z "$(find "$work" -name '.*')" ]

# ---- Help and version, as people type them.
for args in "--version" "-V"; do
  run 0 $args
  # The version itself is the version test's; here, the line's form.
  check "version $args" grep -Eqx 'Corvane Version [0-9]+\.[0-9]+ \([0-9.]+\)' "$work/out"
done
for args in "--help" "help" "-h" "help --help"; do
  run 0 $args
  check "$args lists the commands" contains "$work/out" "generate"
done
for cmd in generate decode; do
  run 0 help $cmd
  cp "$work/out" "$work/help-$cmd"
  run 0 $cmd --help
  check "help $cmd is $cmd --help" cmp -s "$work/out" "$work/help-$cmd"
done
check "generate help names --sample" contains "$work/help-generate" "--sample"
check "generate help gives defaults" contains "$work/help-generate" "(default: x-then-y)"
check "decode help names -o's formats" contains "$work/help-decode" ".png or .bmp"

# ---- Unique tiles and the map. A 4 x 2 grid of motifs on white: A, A mirrored left-right, B,
# blank / B mirrored top-bottom, A, A mirrored both ways, blank. Six distinct tiles, three when
# mirrored copies count as one. Walked y-then-x B's mirror image comes first and is kept.
python3 "$fixtures/../cli/make_picture.py" "$work/motifs.png" 64 32 FFFFFFFF 1,1,5,3=F0F420FF \
  26,1,5,3=F0F420FF 34,4,3,8=5098D0FF 39,0,2,2=E09028FF 2,20,3,8=5098D0FF 7,30,2,2=E09028FF \
  17,17,5,3=F0F420FF 42,28,5,3=F0F420FF
map_words() { od -An -tx2 -v "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
for row in "x-then-y --unique 6 0000 0001 0002 0003 0004 0000 0005 0003" \
           "x-then-y --flips 3 0000 4000 0001 0002 8001 0000 c000 0002" \
           "y-then-x --unique 6 0000 0001 0002 0000 0003 0004 0005 0005" \
           "y-then-x --flips 3 0000 0001 4000 0000 8001 c000 0002 0002"; do
  read -r order mode count words <<<"$row"
  run 0 generate "$work/motifs.png" --order "$order" "$mode" -o "$work/m.dat" --map "$work/m.map" \
    --listing "$work/m.txt" --c-array "$work/m.h" --asm "$work/m.inc"
  check "$order $mode: $count tiles written" size_is "$work/m.dat" $((count * 64))
  check "$order $mode: the listing holds them" size_is "$work/m.txt" $((count * 16 * 33))
  "$cli" generate "$work/motifs.png" --order "$order" "$mode" -q --listing - | cat >"$work/m-pipe.txt"
  check "$order $mode: the listing into a pipe is the same" cmp -s "$work/m-pipe.txt" "$work/m.txt"
  check "$order $mode: the map" [ "$(map_words "$work/m.map")" = "$words" ]
  check "$order $mode: summary counts the longs written" contains "$work/err" \
    "Image is 4 horizontal by 2 vertical tiles using $((count * 16)) longs"
  check "$order $mode: unique line" contains "$work/err" "$count unique tiles of 8"
  [ "$mode" = --flips ] && check "$order $mode: mirrored copies" contains "$work/err" "(3 mirrored copies)"
  # The C array's and the assembler's map are the binary map.
  c_words=$(sed -n '/m_map\[\] = {/,/};/p' "$work/m.h" | grep -oE '0x[0-9A-F]{4}' | tr 'A-F' 'a-f' | sed 's/0x//' | tr '\n' ' ')
  check "$order $mode: C map" [ "${c_words% }" = "$words" ]
  check "$order $mode: C map count" contains "$work/m.h" "m_map_count = 8"
  asm_words=$(sed -n '/^m_map:/,/^m_map_end:/p' "$work/m.inc" | grep -oE '\$[0-9A-F]{4}' | tr 'A-F' 'a-f' | tr -d '$' | tr '\n' ' ')
  check "$order $mode: asm map" [ "${asm_words% }" = "$words" ]
  check "$order $mode: asm map count" contains "$work/m.inc" "m_map_count EQU 8"
  # decode --map gives back the preview of the whole picture.
  run 0 generate "$work/motifs.png" --order "$order" -q -o /dev/null --preview "$work/m-full.png"
  run 0 decode "$work/m.dat" --map "$work/m.map" -x 4 --order "$order" -o "$work/m-back.png"
  check "$order $mode: decode --map gives the picture back" cmp -s "$work/m-full.png" "$work/m-back.png"
done
run 0 generate "$work/motifs.png" --flips -q -o "$work/m.dat" --map "$work/m.map" --map-listing "$work/m-map.txt" --map-base 16381
check "-q silences both lines" [ ! -s "$work/err" ]
check "--map-base adds to every number" [ "$(map_words "$work/m.map")" = "3ffd 7ffd 3ffe 3fff bffe 3ffd fffd 3fff" ]
check "map listing, a grid row a line" [ "$(head -c 34 "$work/m-map.txt")" = "     WORD %%0333_3331,%%1333_3331," ]
check "map listing lines end in CR LF" [ "$(grep -c $'\r$' "$work/m-map.txt")" -eq 2 ]
run 0 decode "$work/m.dat" --map "$work/m.map" --map-base 16381 -y 2 -o "$work/m-back.png"
run 0 generate "$work/motifs.png" -q -o /dev/null --preview "$work/m-full.png"
check "decode --map --map-base gives the picture back" cmp -s "$work/m-full.png" "$work/m-back.png"
run 0 generate "$work/motifs.png" --flips -q -o "$work/m.dat" --c-array "$work/m.c" --c-header "$work/mh.h" --asm "$work/m.s" --asm-dialect gas
check "C definition of the map" contains "$work/m.c" "const uint16_t m_map[m_map_count] = {"
check "C header declares the map" contains "$work/mh.h" "extern const uint16_t m_map[m_map_count];"
check "gas map as bytes, low first" contains "$work/m.s" "    .byte 0x00,0x00,0x00,0x40,0x01,0x00,0x02,0x00"
check "gas map globals" contains "$work/m.s" ".global m, m_end, m_tiles_x, m_tiles_y, m_size, m_map, m_map_end, m_map_count"
run 0 generate "$work/motifs.png" --flips -q -o /dev/null --asm "$work/m.inc" --asm-dialect .byte
check ".byte map as words" contains "$work/m.inc" "    .word \$0000,\$4000,\$0001,\$0002,\$8001,\$0000,\$C000,\$0002"
check ".byte map count" contains "$work/m.inc" "m_map_count = 8"
# Usage and bad maps: clear errors, nothing written.
expect 2 "--map goes with --unique, --flips, --tileset or --shared-tiles" generate "$work/motifs.png" --map m.map
expect 2 "invalid value for --map-base: '16384'" generate "$work/motifs.png" --unique --map m.map --map-base 16384
expect 1 "more than 3 unique tiles (tile numbers from 16381), and a map numbers at most 16384" \
  generate "$work/motifs.png" --unique -o m.dat --map m.map --map-base 16381
printf 'abc' >"$work/odd.map"
expect 1 "an odd number" decode "$work/m.dat" --map "$work/odd.map" -x 4 -o back.png
head -c 14 "$work/m.map" >"$work/short.map"
expect 1 "the map holds 7 entries, 4 × 2 tiles need one each" decode "$work/m.dat" --map "$work/short.map" -x 4 -y 2 -o back.png
printf '\x00\x00\x03\x00' >"$work/far.map"
expect 1 "entry 1 (tile 1, 0) names tile 3, but" decode "$work/m.dat" --map "$work/far.map" -x 2 -o back.png
# 16385 distinct tiles (each a different pattern in its top row) are one too many for a map;
# 16384 are fine.
python3 - "$work/many-tiles.pgm" <<'PY'
import sys
cols, rows = 128, 129  # 16512 tiles
out = bytearray(b"P5 %d %d 255\n" % (cols * 16, rows * 16))
blank = bytes(cols * 16)
for ty in range(rows):
    top = bytearray()
    for tx in range(cols):
        k = ty * cols + tx
        top += bytes(255 if k >> i & 1 else 0 for i in range(15)) + b"\x80"
    out += top + blank * 15
open(sys.argv[1], "wb").write(out)
PY
expect 1 "more than 16384 unique tiles" generate "$work/many-tiles.pgm" --unique -o many.dat --map many.map
check "16385 unique tiles: one line" lines_are "$work/err" 1
expect 0 "16384 unique tiles of 16384" generate "$work/many-tiles.pgm" -y 128 --unique -o many.dat --map many.map
# Batch: NAME.map beside NAME.dat.
mkdir -p "$work/ubatch"
cp "$work/motifs.png" "$work/ubatch/level.png"
run 0 generate "$work/ubatch/level.png" --flips --out-dir "$work/ubatch/out" -q
check "batch writes NAME.dat of the unique tiles" size_is "$work/ubatch/out/level.dat" $((3 * 64))
check "batch writes NAME.map" [ "$(map_words "$work/ubatch/out/level.map")" = "0000 4000 0001 0002 8001 0000 c000 0002" ]
expect 2 "--map names one file" generate "$work/ubatch/level.png" --unique --map x.map --out-dir out

# ---- Documentation: the manual pages render without a warning, and they and the completions
# name every option that --help names.
options_of() {  # the option names in the left column of a command's help
  "$cli" help "$1" | sed -n 's/^  \(-[^ ]*\(, -[^ ]*\)*\).*/\1/p' | tr -d ',' | tr ' ' '\n' | grep '^-'
}
if [ -n "$source_dir" ]; then
  for page in corvane-cli corvane; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$build_dir/man/$page.1" >"$work/$page.txt" 2>"$work/man-err"
    check "man page $page renders" [ -s "$work/$page.txt" ]
    check "man page $page without warnings" [ ! -s "$work/man-err" ]
    [ -s "$work/man-err" ] && cat "$work/man-err" >&2
  done
  completions=$build_dir/completions
  for cmd in generate decode; do
    for option in $(options_of $cmd); do
      check "man page names $cmd $option" grep -qF -- "$option" "$work/corvane-cli.txt"
      check "bash completion names $option" grep -qwF -- "$option" "$completions/corvane-cli.bash"
      check "zsh completion names $option" grep -qF -- "$option" "$completions/_corvane-cli"
      case $option in
        --*) check "fish completion names $option" grep -qE -- "-l ${option#--}( |$)" "$completions/corvane-cli.fish" ;;
        *) check "fish completion names $option" grep -qE -- "-s ${option#-}( |$)" "$completions/corvane-cli.fish" ;;
      esac
    done
  done
  check "the help's option column is read" [ "$(options_of generate | grep -cxE -- "--sample|-x|--trust-header")" -eq 3 ]
  check "bash completion parses" bash -n "$completions/corvane-cli.bash"
  # What each shell offers for a few typed words, asked of the shell itself.
  has_line() { grep -qxF -- "$2" "$1"; }
  bash_offers() {  # FILE WORDS...: bash's candidates for the last word, a line each, into FILE
    local out=$1; shift
    bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _corvane_cli
             for c in "${COMPREPLY[@]}"; do echo "$c"; done' "$completions/corvane-cli.bash" "$@" >"$out"
  }
  bash_offers "$work/bash-listing" corvane-cli generate --lis
  check "bash offers generate's --listing" has_line "$work/bash-listing" --listing
  bash_offers "$work/bash-decode" corvane-cli decode --lis
  check "bash offers --listing to generate only" [ ! -s "$work/bash-decode" ]
  bash_offers "$work/bash-order" corvane-cli decode --order ""
  check "bash offers the orders" has_line "$work/bash-order" y-then-x
  if command -v fish >/dev/null; then
    check "fish completion parses" fish --no-config --no-execute "$completions/corvane-cli.fish"
    fish_offers() {  # FILE LINE: fish's candidates for the end of LINE, a line each, into FILE
      fish --no-config -c "source $completions/corvane-cli.fish; complete -C '$2'" | cut -f1 >"$1"
    }
    fish_offers "$work/fish-listing" "corvane-cli generate --lis"
    check "fish offers generate's --listing" has_line "$work/fish-listing" --listing
    fish_offers "$work/fish-decode" "corvane-cli decode --lis"
    check "fish offers --listing to generate only" [ ! -s "$work/fish-decode" ]
    fish_offers "$work/fish-order" "corvane-cli decode --order "
    check "fish offers the orders" has_line "$work/fish-order" y-then-x
  fi
  if command -v zsh >/dev/null; then
    check "zsh completion parses" zsh -n "$completions/_corvane-cli"
  fi

  # The README's pattern rule, as written there, run by make: it builds, and then is up to date.
  if command -v make >/dev/null; then
    mkdir -p "$work/mk/gfx" "$work/mk/bin"
    ln -s "$cli" "$work/mk/bin/corvane-cli"
    # the first make block of the section: the pattern rule
    sed -n '/^## In a Makefile/,/^## /p' "$source_dir/README.md" | awk '/^```make$/ { n++; on = n == 1; next } /^```$/ { on = 0 } on' >"$work/mk/Makefile"
    cp "$work/decoded.png" "$work/mk/gfx/a.png"
    cp "$work/yx.png" "$work/mk/gfx/b.png"
    check "make builds with the README's rule" env PATH="$work/mk/bin:$PATH" make -s -C "$work/mk"
    check "make made the bytes" cmp -s "$work/mk/build/gfx/a.dat" "$work/sample.dat"
    check "make made the listing" [ -s "$work/mk/build/gfx/b.inc" ]
    check "make is then up to date" [ -z "$(env PATH="$work/mk/bin:$PATH" make -s -C "$work/mk" 2>&1)" ]
    rm "$work/mk/build/gfx/a.inc"
    check "make rebuilds a deleted listing" env PATH="$work/mk/bin:$PATH" make -s -C "$work/mk"
    check "the deleted listing is back" [ -s "$work/mk/build/gfx/a.inc" ]
  fi
fi
if [ -n "$build_dir" ]; then
  if cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null 2>"$work/install-err"; then
    for f in bin/corvane-cli share/man/man1/corvane-cli.1 share/bash-completion/completions/corvane-cli \
             share/zsh/site-functions/_corvane-cli share/fish/vendor_completions.d/corvane-cli.fish; do
      check "installed $f" [ -e "$work/prefix/$f" ]
    done
  else
    echo "FAILED: cmake --install:" >&2; cat "$work/install-err" >&2; failures=$((failures + 1))
  fi
fi

finish
