#!/usr/bin/env bash
# Several palettes from the command line: a 12-colour screen whose tiles use three palettes
# (first-fit would need four) packed by --palette picture, its map and palette map, decode giving
# it back byte for byte; fixed palettes from a file; map layouts; and the refusals.
# Usage: palettes_test.sh CORVANE_CLI MAKE_PICTURE
set -uo pipefail
cli=$(realpath "$1")
make_picture=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# status_is N COMMAND...: COMMAND exits with N.
status_is() { local want=$1; shift; "$@" >out.txt 2>err.txt; [ $? = "$want" ]; }
said() { grep -q -- "$1" err.txt; }
absent() { local f; for f; do [ ! -e "$f" ] || return 1; done; }
same() { while [ $# -gt 1 ]; do cmp -s "$1" "$2" || return 1; shift 2; done; }  # same A B [C D]...

# Colours 1-12; tiles (walked x then y) of colours {1,2} {3,4} {1,2,5,6} {3,4,7,8} / {9..12}
# {9,10} {5,6} {11}: three palettes hold them, and first-fit in walk order needs four.
c=(x FFFFFF 000000 FF0000 00FF00 0000FF FFFF00 FF00FF 00FFFF 808080 404040 C0C0C0 800000)
sets=("1 2" "3 4" "1 2 5 6" "3 4 7 8" "9 10 11 12" "9 10" "5 6" "11")
rects=()
for t in 0 1 2 3 4 5 6 7; do
  x=$((t % 4 * 16)); y=$((t / 4 * 16)); i=0
  for k in ${sets[$t]}; do
    if [ $i = 0 ]; then rects+=("$x,$y,16,16=${c[$k]}FF")
    else rects+=("$((x + 4 * i)),$((y + 4 * i)),4,4=${c[$k]}FF"); fi
    i=$((i + 1))
  done
done
python3 "$make_picture" art.png 64 32 000000FF "${rects[@]}"
python3 "$make_picture" art.bmp 64 32 000000FF "${rects[@]}"

# ---- --palettes 1 gives today's bytes in every mode.
same_outputs() { [ -s "$2/one.dat" ] && diff -r "$1" "$2"; }
for mode in "" "--palette auto" "--match oklab" "--dither floyd-steinberg" "--dither ordered" \
            "--dither atkinson --match oklab" "--flips --map one.map --map-listing one.txt" \
            "--transparent 2 --order y-then-x"; do
  for with in without with; do
    mkdir -p "$with"; rm -f "$with"/*
    extra=(); [ "$with" = with ] && extra=(--palettes 1)
    # shellcheck disable=SC2086
    (cd "$with" && "$cli" generate --sample $mode "${extra[@]}" -q -o one.dat --listing one.lst \
      --preview one.png --export-palette one.gpl)
  done
  check "--palettes 1 as without: ${mode:-default}" same_outputs without with
done

# ---- Packed into three palettes: the preview is the picture, and decode gives it back.
for order in x-then-y y-then-x; do
  rm -f o.* back.bmp
  check "$order: three palettes" status_is 0 "$cli" generate art.png --palette picture \
    --palettes 3 --order "$order" --unique --map o.map --palette-map o.palmap \
    --export-palette o.hex -o o.dat --preview o.bmp
  check "$order: the preview is the picture" cmp -s o.bmp art.bmp
  check "$order: the palettes" [ "$(wc -l < o.hex)" = 12 ]
  check "$order: the palette map has a byte a cell" [ "$(wc -c < o.palmap)" = 8 ]
  check "$order: decode from the map's palette field" status_is 0 "$cli" decode o.dat \
    --map o.map --palettes 3 --palette-file o.hex -x 4 --order "$order" -o back.bmp
  check "$order: back byte for byte" cmp -s back.bmp art.bmp
  # The palettes' count from the file, each cell's palette from the palette map.
  "$cli" generate art.png --palette picture --palettes 3 --order "$order" -o all.dat 2>/dev/null
  rm -f back.bmp
  check "$order: decode with the palette map" status_is 0 "$cli" decode all.dat \
    --palette-map o.palmap --palette-file o.hex -x 4 --order "$order" -o back.bmp
  check "$order: back byte for byte from the palette map" cmp -s back.bmp art.bmp
done

# Palette 0 is first used by tile 0, palette 1 by tile 1, palette 2 by tile 4 (x then y); walked
# y then x, tile 4 comes second.
"$cli" generate art.png --palette picture --palettes 3 --palette-map xy.palmap -q -o o.dat
"$cli" generate art.png --palette picture --palettes 3 --palette-map yx.palmap -q -o o.dat \
  --order y-then-x
check "palettes in order of first use" [ "$(od -An -tu1 xy.palmap | tr -s ' ')" = " 0 1 0 1 2 2 0 2" ]
check "palettes in order of first use, y then x" \
  [ "$(od -An -tu1 yx.palmap | tr -s ' ')" = " 0 1 2 1 0 0 2 1" ]

# ---- A 32-bit big-endian layout, and a map of every tile in order without --unique.
rm -f o.*
check "layout: generate" status_is 0 "$cli" generate art.png --palette picture --palettes 3 \
  --map-layout palette=24-31,tile=0-15,big --map o.map --export-palette o.hex -o o.dat
check "layout: four bytes a cell" [ "$(wc -c < o.map)" = 32 ]
check "layout: cell 4 is tile 4 in palette 2" [ "$(od -An -tx1 -j16 -N4 o.map | tr -d ' ')" = 02000004 ]
check "layout: decode" status_is 0 "$cli" decode o.dat --map o.map \
  --map-layout palette=24-31,tile=0-15,big --palette-file o.hex -x 4 -o back.bmp
check "layout: back byte for byte" cmp -s back.bmp art.bmp

# ---- Chosen with the tiles: three palettes, every one used, and the same run gives the same bytes.
check "auto: three palettes" status_is 0 "$cli" generate art.png --palette auto --palettes 3 \
  --export-palette auto.hex --preview auto.png -o auto.dat
check "auto: twelve colours" [ "$(wc -l < auto.hex)" = 12 ]
"$cli" generate art.png --palette auto --palettes 3 -o auto2.dat 2>/dev/null
check "auto: deterministic" cmp -s auto.dat auto2.dat
rm -f back.bmp
check "auto: generate with a map" status_is 0 "$cli" generate art.png --palette auto \
  --palettes 3 --unique --map auto.map --export-palette auto.hex -o auto.dat --preview auto.bmp
check "auto: the preview is the picture" cmp -s auto.bmp art.bmp
check "auto: decode --map" status_is 0 "$cli" decode auto.dat --map auto.map --palettes 3 \
  --palette-file auto.hex -x 4 -o back.bmp
check "auto: back byte for byte" cmp -s back.bmp art.bmp
check "auto, eight allowed" status_is 0 "$cli" generate art.png --palette auto --palettes 8 \
  -o auto.dat --preview auto.bmp
check "auto, eight allowed: the three that hold it" said "3 palettes of 8 used"
check "auto, eight allowed: the preview is the picture" cmp -s auto.bmp art.bmp
# With a transparent index, three colours a palette: a tile of three and one of two others.
python3 "$make_picture" clear.png 32 16 00000000 0,0,8,8=FF0000FF 8,8,8,8=00FF00FF \
  2,2,2,2=0000FFFF 16,0,16,16=FFFF00FF 20,4,4,4=FF00FFFF 24,8,4,4=00000000
check "auto, transparent" status_is 0 "$cli" generate clear.png --palette auto --palettes 2 \
  --transparent 1 -v -o clear.dat
check "auto, transparent: exact" [ "$(grep -c 'every pixel exact' err.txt)" = 2 ]

# ---- -v says each palette's tiles, the summary how many palettes were used.
check "-v" status_is 0 "$cli" generate art.png --palette picture --palettes 4 -v -o o.dat
check "-v: palette 3" said "Palette 3 C0C0C0,808080,404040,800000: 3 tiles, every pixel exact"
check "summary: palettes used" said "3 palettes of 4 used"
python3 "$make_picture" one.png 32 16 FFFFFFFF 0,0,4,4=FF0000FF 16,0,4,4=00FF00FF
check "one palette used" status_is 0 "$cli" generate one.png --palette picture --palettes 2 -o o.dat
check "summary: one palette used" said "1 palette of 2 used"

# ---- A batch writes NAME.palmap beside NAME.dat.
mkdir -p batch
cp art.png batch/screen.png
check "batch: palette map" status_is 0 "$cli" generate --out-dir batch --palette picture \
  --palettes 3 --palette-map batch/screen.png -v
check "batch: NAME.palmap" cmp -s batch/screen.palmap xy.palmap
check "batch: the picture's line says its palettes" said "^batch/screen.png: 4 × 2 tiles, 3 palettes of 3 used$"
check "batch: -v names the picture" said "^batch/screen.png: Palette 3 C0C0C0,808080,404040,800000: 3 tiles"
check "batch: no line without a name" [ -z "$(grep -v '^batch/screen.png: \|^Converted' err.txt)" ]

# ---- The C map holds the layout's entries, palettes too.
check "C map: generate" status_is 0 "$cli" generate art.png --palette picture --palettes 3 \
  --unique --c-array art.h --symbol art
check "C map: tile 1 in palette 1 is 0x0401" grep -q "0x0401" art.h
check "usage: a C map of 32-bit entries" status_is 2 "$cli" generate art.png --palette picture \
  --palettes 3 --unique --c-array art.h --map-layout tile=0-15,palette=16-23

# ---- The display's colours: every palette as it shows them, a listing line each.
check "display: palette listing" status_is 0 "$cli" generate art.png --palette picture \
  --palettes 3 --colour-depth 3,3,2 --palette-listing pl.txt --export-palette pl.hex -o o.dat
check "display: a line a palette" [ "$(wc -l < pl.txt)" = 3 ]
check "display: greys as shown" grep -qx b6b6aa pl.hex

# ---- --transparent: index 1 is the transparent colour in every palette, three colours each.
python3 "$make_picture" tr.png 32 16 00000000 0,0,4,4=FF0000FF 4,0,4,4=00FF00FF \
  8,0,4,4=0000FFFF 16,0,4,4=FFFF00FF 20,0,4,4=FF00FFFF 24,0,4,4=00FFFFFF
check "transparent: two palettes" status_is 0 "$cli" generate tr.png --palette picture \
  --palettes 2 --transparent 1 --export-palette tr.hex -o o.dat
check "transparent: slot 1 of each" [ "$(sed -n '1p;5p' tr.hex | tr '\n' ' ')" = "000000 000000 " ]

# ---- Refused: one palette fewer (exit 1, nothing written), a tile of five colours.
rm -f o.*
check "two palettes refused" status_is 1 "$cli" generate art.png --palette picture --palettes 2 \
  -o o.dat --preview o.png
check "two palettes: names a tile" said "tile (0, 1)"
check "two palettes: nothing written" absent o.dat o.png
python3 "$make_picture" five.png 32 16 000000FF 16,0,4,4=FF0000FF 20,0,4,4=00FF00FF \
  24,0,4,4=0000FFFF 28,0,4,4=FFFFFFFF
check "five colours refused" status_is 1 "$cli" generate five.png --palette picture --palettes 8 -o o.dat
check "five colours: named" said "tile (1, 0) has 5 colours"

# ---- Fixed palettes: each tile the palette that maps it with least error.
printf 'ffffff\n000000\nff0000\n00ff00\n0000ff\nffff00\nff00ff\n00ffff\n' > two.hex
check "-v: fixed palettes' worst fit" status_is 0 "$cli" generate art.png --palette-file two.hex \
  --palettes 2 -v -o o.dat
check "-v: worst fit named" said "7 tiles, worst fit 255.0 at (40, 8) 0000FF"
check "fixed palettes" status_is 0 "$cli" generate art.png --palette-file two.hex --palettes 2 \
  --palette-map o.palmap -o o.dat
# Tile 6 is blue and yellow, palette 1's colours; the others are mostly white, black, red or
# grey, nearer palette 0.
check "fixed: tile 6 in palette 1, the others in palette 0" \
  [ "$(od -An -tu1 o.palmap | tr -s ' ')" = " 0 0 0 0 0 0 1 0" ]
# --palette of 4·N colours: N from the count, the same as the file.
check "fixed: --palette of eight colours" status_is 0 "$cli" generate art.png \
  --palette ffffff,000000,ff0000,00ff00,0000ff,ffff00,ff00ff,00ffff --palette-map p8.palmap \
  -o p8.dat
check "fixed: as the file" cmp -s p8.dat o.dat
check "fixed: and its palette map" cmp -s p8.palmap o.palmap
# With --dither, the error of the dithered tile: a light grey takes black and white, which mix
# it, and not the darker greys nearest each pixel.
python3 "$make_picture" grey.png 16 16 A0A0A0FF
greys=606060,505050,404040,303030,000000,ffffff,ff0000,0000ff
check "fixed, undithered: the darker greys" status_is 0 "$cli" generate grey.png \
  --palette "$greys" --palette-map g.palmap -o o.dat
check "fixed, undithered: palette 0" [ "$(od -An -tu1 g.palmap | tr -d ' ')" = 0 ]
check "fixed, dithered: black and white" status_is 0 "$cli" generate grey.png \
  --palette "$greys" --dither floyd-steinberg --palette-map g.palmap -o o.dat
check "fixed, dithered: palette 1" [ "$(od -An -tu1 g.palmap | tr -d ' ')" = 1 ]
check "usage: --palette of eight colours and --palettes 3" status_is 2 "$cli" generate art.png \
  --palette ffffff,000000,ff0000,00ff00,0000ff,ffff00,ff00ff,00ffff --palettes 3 -o o.dat
check "usage: eight colours: said" said "gives 8 colours, and --palettes 3 draws 12"
printf 'ffffff\n000000\nff0000\n00ff00\n0000ff\n' > five.hex
check "a palette file of five colours refused" status_is 1 "$cli" generate art.png \
  --palette-file five.hex --palettes 2 -o o.dat
check "five: its count" said "holds 5 colours"

# ---- --strict with several palettes: every pixel one of its own tile's palette's colours, or
# exit 1 naming the first that are not, nothing written. --palette picture packs exact
# palettes, unless the display shows their colours as others; transparent pixels count nothing.
python3 "$make_picture" dot.png 32 16 000000FF 20,4,1,1=808080FF
python3 "$make_picture" clear.png 32 16 000000FF 4,4,4,4=12345600
while IFS='|' read -r name status words options; do
  rm -f o.dat
  read -ra given <<< "$options"
  check "strict, $name" status_is "$status" "$cli" generate "${given[@]}" --strict -o o.dat
  check "strict, $name: said" said "$words"
  if [ "$status" = 0 ]; then check "strict, $name: written" [ -s o.dat ]
  else check "strict, $name: nothing written" [ ! -e o.dat ]; fi
done <<'ROWS'
fixed|1|art.png: 832 pixels are none of the four colours of their tile's palette exactly (--strict): (40, 8) 0000FF in palette 1, (41, 8) 0000FF in palette 1, (42, 8) 0000FF in palette 1, (43, 8) 0000FF in palette 1, (56, 8) FF00FF in palette 1, ...$|art.png --palette-file two.hex --palettes 2
fixed, -v first|1|^art.png: Palette 2 0000FF,FFFF00,FF00FF,00FFFF: 1 tile, every pixel exact$|art.png --palette-file two.hex --palettes 2 -v
one pixel|1|dot.png: 1 pixel is none of the four colours of its tile's palette exactly (--strict): (20, 4) 808080 in palette 1$|dot.png --palette-file two.hex --palettes 2
exact|0|1 palette of 2 used|dot.png --palette 808080,000000,000000,000000,ffffff,000000,ff0000,00ff00
auto|1|art.png: [0-9]* pixels are none|art.png --palette auto --palettes 2
picture|0|3 palettes of 3 used|art.png --palette picture --palettes 3
picture, shown in 2 bits a channel|1|(0, 16) 808080 in palette 3|art.png --palette picture --palettes 3 --colour-depth 2,2,2
transparent|0|1 palette of 2 used|clear.png --palette-file two.hex --palettes 2 --transparent 1
stored under transparent|1|(4, 4) 123456 in palette 1|clear.png --palette-file two.hex --palettes 2
ROWS
status_is 1 "$cli" generate art.png --palette-file two.hex --palettes 2 -v --strict -o o.dat
check "strict, -v: the report, then the refusal" \
  [ "$(cut -c1-19 err.txt | tr '\n' ' ')" = "art.png: Palette 1  art.png: Palette 2  corvane-cli: art.pn " ]

# ---- Usage errors (exit 2) naming the option.
for bad in "--palettes 0" "--palettes 257" "--palettes x" "--map-layout tile=0-3,xflip=3" \
           "--map-layout size=8"; do
  # shellcheck disable=SC2086
  check "usage: $bad" status_is 2 "$cli" generate art.png --palette picture $bad -o o.dat
  check "usage: $bad names it" said "${bad%% *}"
done
# A layout that cannot be read is one problem, not also the fields it lacks; a palette map of a
# single picture needs its file.
check "usage: an unreadable layout" status_is 2 "$cli" generate art.png --palette picture \
  --palettes 3 --unique --map o.map --map-layout tile=9-0 -o o.dat
check "usage: an unreadable layout: one problem" [ "$(grep -c -- --map-layout err.txt)" = 1 ]
check "usage: --palette-map without its file" status_is 2 "$cli" generate art.png \
  --palette picture --palettes 3 -o o.dat --palette-map
check "usage: --palette-map without its file: said" said "--palette-map needs a FILE"
check "usage: too narrow a palette field" status_is 2 "$cli" generate art.png --palette picture \
  --palettes 5 --map-layout tile=0-13,palette=14-15 --map o.map
check "usage: too narrow: said" said "holds 4 palettes, and the map numbers 5"
check "usage: mirroring without bits" status_is 2 "$cli" generate art.png --palette picture \
  --palettes 2 --flips --map o.map
check "usage: mirroring: said" said "no xflip bit"
check "error diffusion across palettes" status_is 0 "$cli" generate art.png \
  --palette picture --palettes 3 --dither floyd-steinberg --preview fs.bmp -o o.dat
check "error diffusion: an exact picture stays exact" cmp -s fs.bmp art.bmp

# ---- A tile field too narrow for the tiles found: exit 1, nothing written.
rm -f o.*
check "narrow: every tile in order" status_is 1 "$cli" generate art.png --palette picture \
  --palettes 3 --map o.map --map-layout tile=0-1,palette=2-7 -o o.dat
check "narrow: said" said "up to 7, and the map layout's tile field, bits 0-1, holds tile numbers up to 3"
check "narrow: nothing written" absent o.dat o.map
check "narrow: unique tiles" status_is 1 "$cli" generate --sample --unique --map o.map \
  --map-layout tile=0-3,xflip=4,yflip=5 -o o.dat
check "narrow: unique said" said "more than 16 unique tiles, and the map layout's tile field, bits 0-3"
check "narrow: unique wrote nothing" absent o.dat o.map

# ---- decode: a palette beyond those given.
"$cli" generate art.png --palette picture --palettes 3 --unique --map o.map -o o.dat 2>/dev/null
check "decode: palette beyond those given" status_is 1 "$cli" decode o.dat --map o.map \
  --palettes 2 --palette-file two.hex -x 4 -o back.png
check "decode: said" said "is in palette 3, and 2 palettes are given"

# ---- Fixed palettes keep their numbers: a picture in the second palette alone is drawn in
# palette 2, the palette file written whole.
python3 "$make_picture" blue.png 32 16 0000FFFF 4,4,4,4=FFFF00FF 20,4,4,4=FF00FFFF
rm -f o.*
check "fixed, second only" status_is 0 "$cli" generate blue.png --palette-file two.hex \
  --palettes 2 --unique --map o.map --palette-map o.palmap --export-palette o.hex -o o.dat
check "fixed, second only: the map's palette field" [ "$(od -An -tx2 o.map | tr -s ' ')" = " 0400 0401" ]
check "fixed, second only: the palette map" [ "$(od -An -tu1 o.palmap | tr -s ' ')" = " 1 1" ]
check "fixed, second only: both palettes exported" cmp -s o.hex two.hex
check "fixed, second only: one palette used" said "1 palette of 2 used"

# The same palettes from a sidecar, the picture alone and in a batch.
printf -- '--palette-file two.hex\n--palettes 2\n' > blue.corvane
check "sidecar: fixed palettes, alone" status_is 0 "$cli" generate blue.png --palette-map s.palmap \
  -o s.dat
check "sidecar: alone in palette 2" cmp -s s.palmap o.palmap
mkdir -p sidecar && cp blue.png blue.corvane sidecar/
check "sidecar: fixed palettes, in a batch" status_is 0 "$cli" generate sidecar/blue.png \
  --out-dir sidecar --palette-map
check "sidecar: in a batch in palette 2" cmp -s sidecar/blue.palmap o.palmap
rm blue.corvane

# ---- The palettes' count from the colours when --palettes is not given: --palette of 4·N, and
# a GIMP palette exported with N palettes (its entries say "Palette k Color #j"); another file's
# count is only named when the map does not fit one palette.
"$cli" generate art.png --palette picture --palettes 3 --unique --map n.map --preview n.bmp \
  --export-palette n.gpl -o n.dat 2>/dev/null
"$cli" generate art.png --palette picture --palettes 3 --export-palette n.hex -o /dev/null 2>/dev/null
for row in "n.gpl:--palette-file n.gpl" "colours:--palette $(paste -sd, n.hex)"; do
  name=${row%%:*}; read -ra given <<< "${row#*:}"; rm -f back.bmp
  check "decode, count from $name" status_is 0 "$cli" decode n.dat --map n.map "${given[@]}" \
    -x 4 -o back.bmp
  check "decode, count from $name: back byte for byte" cmp -s back.bmp art.bmp
done
rm -f g.*
check "generate, count from the exported file" status_is 0 "$cli" generate art.png \
  --palette-file n.gpl --unique --map g.map -o g.dat
check "generate, count from the exported file: said" said "3 palettes of 3 used"
check "generate, count from the exported file: the same tiles and map" same g.dat n.dat g.map n.map
check "generate, a .hex of twelve: one palette" status_is 0 "$cli" generate art.png \
  --palette-file n.hex -o /dev/null
check "generate, a .hex of twelve: warned" said "the palette holds 12 colours; the first four are used (--palettes 3 draws them all)"
check "decode, a .hex of twelve" status_is 1 "$cli" decode n.dat --map n.map --palette-file n.hex \
  -x 4 -o back.bmp
check "decode, a .hex of twelve: says what to add" said "a map written with --palettes 3 takes decode --palettes 3"

# ---- A picture read by several passes: held in memory after the first, or decoded again for
# each when --max-memory has no room for it beside a pass (4 MiB, what the 256 × 4096 photo
# takes held): the same outputs and the same report either way.
python3 - <<'PHOTO'
import math, random, struct, zlib
w, h = 256, 4096
random.seed(7)
rows = b"".join(b"\0" + bytes(v for x in range(w) for v in (
    int(127 + 120 * math.sin(x / 61 + y / 97)), int(127 + 120 * math.sin(y / 43)),
    (x * 255 // w + random.randrange(24)) % 256)) for y in range(h))
chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data
                            + struct.pack(">I", zlib.crc32(kind + data)))
open("photo.png", "wb").write(b"\x89PNG\r\n\x1a\n"
                              + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PHOTO
python3 "$make_picture" flat.png 256 4096 FFFFFFFF 0,0,128,4096=FF0000FF 100,100,50,50=0000FFFF
"$cli" generate photo.png --palette auto --palettes 8 --export-palette eight.hex -o /dev/null 2>/dev/null
same_run() {  # same_run DIR DIR: the first run succeeded, and both wrote the same
  [ "$(cat "$1/status")" = 0 ] && [ -s "$1/o.dat" ] && diff -r "$1" "$2"
}
for mode in "../photo.png --palette auto --palettes 8" \
            "../photo.png --palette auto --palettes 4 --dither floyd-steinberg --match oklab" \
            "../photo.png --palette auto --palettes 4 --order y-then-x --unique --flips --map o.map \
              --map-layout tile=0-11,xflip=12,yflip=13,palette=14-15" \
            "../photo.png --palette auto" "../photo.png --palette auto --dither atkinson -v" \
            "../photo.png --palette-file ../eight.hex --palettes 8 -v" \
            "../photo.png --region 8,4,240,4090 --palette auto --palettes 4" \
            "- --palette auto --palettes 8" "../flat.png --palette picture --strict -v" \
            "../flat.png --palette picture --palettes 2 -v"; do
  for way in held streamed; do
    mkdir -p "$way"; rm -f "$way"/*
    budget=(); [ "$way" = streamed ] && budget=(--max-memory 4)
    read -ra words <<< "$mode"
    (cd "$way" && "$cli" generate "${words[@]}" "${budget[@]}" -o o.dat --listing o.lst \
      --preview o.png --palette-map o.palmap --export-palette o.gpl <../photo.png 2>err.txt)
    echo $? >"$way/status"
  done
  check "held or streamed, the same: $mode" same_run held streamed
done
# The passes before it have room for the held picture within 5 MiB, and the conversion, with
# the C text it holds, has not: it alone decodes the picture again.
for way in held streamed; do
  mkdir -p "$way"; rm -f "$way"/*
  budget=(); [ "$way" = streamed ] && budget=(--max-memory 5)
  (cd "$way" && "$cli" generate ../photo.png --palette auto --palettes 8 "${budget[@]}" -o o.dat \
    --c-array o.h -q 2>err.txt)
  echo $? >"$way/status"
done
check "held, then decoded again for the conversion: the same" same_run held streamed
# A photo cut short: its first pass fails with the damage named, nothing written.
head -c 1000000 photo.png > cut.png
rm -f cut.dat
check "cut short, several palettes" status_is 1 "$cli" generate cut.png --palette auto --palettes 8 \
  -o cut.dat
check "cut short: said" said "cut.png: truncated"
check "cut short: nothing written" [ ! -e cut.dat ]

finish
