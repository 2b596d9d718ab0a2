#!/usr/bin/env bash
# Tile sets across pictures and the display's colours, as a game's build runs them: levels
# chained over one set, a tile budget, mirroring on one axis, the colours a display shows, the
# palette as listing lines and a sheet of the tiles.
# Usage: tilesets_test.sh CORVANE_CLI
set -uo pipefail
cli=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# run EXPECTED_STATUS ARGS...: stderr kept in err.
run() {
  local expected=$1; shift
  "$cli" "$@" >out 2>err
  local status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED: corvane-cli $* exited $status, expected $expected; stderr:" >&2
    cat err >&2; failures=$((failures + 1)); return 1
  fi
  passes=$((passes + 1))
}
has() { grep -qF -- "$2" "$1"; }
lacks_far() { ! grep -q "far from every default colour" "$1"; }
tiles_in() { echo $(( $(stat -c %s "$1") / 64 )); }
colours_of() { convert "$1" -unique-colors -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | sort -u; }

# Random tiles in the four default colours (no two alike), from a seed.
noise() {  # noise OUT W H SEED
  convert -size "$2x$3" xc:gray -seed "$4" +noise Random -colorspace gray \
    -posterize 4 -depth 8 "PNG24:$1"
}

# Level one: 4 × 2 tiles; level two: level one's left half and 2 × 2 new tiles.
noise level1.png 64 32 1
noise fresh.png 32 32 2
convert level1.png -crop 32x32+0+0 +repage fresh.png +append "PNG24:level2.png"
run 0 generate level1.png --unique -q -o set1.dat --map level1.map --preview level1p.png
check "level one holds its eight tiles" [ "$(tiles_in set1.dat)" -eq 8 ]
run 0 generate level2.png --tileset set1.dat -q -o set2.dat --map level2.map --preview level2p.png
check "the grown set adds only the four new tiles" [ "$(tiles_in set2.dat)" -eq 12 ]
check "the grown set starts with the old bytes" cmp -n "$(stat -c %s set1.dat)" set1.dat set2.dat
run 0 decode set2.dat --map level2.map -x 4 -o level2d.png
check "level two's map over the grown set decodes to its preview" \
  [ "$(compare -metric AE level2d.png level2p.png null: 2>&1)" = 0 ]
run 0 decode set2.dat --map level1.map -x 4 -o level1d.png
check "level one's map still decodes over the grown set" \
  [ "$(compare -metric AE level1d.png level1p.png null: 2>&1)" = 0 ]
# With --map-base the numbers start after the tiles loaded before the set.
run 0 generate level2.png --tileset set1.dat --map-base 100 -q -o /dev/null --map based.map
check "--map-base over a tile set" [ "$(od -An -tu2 -N2 based.map | tr -d ' ')" = 100 ]
# The set read and written over in one run, as a Makefile's chain does.
cp set1.dat inplace.dat
run 0 generate level2.png --tileset inplace.dat -q -o inplace.dat
check "a set grown in place" cmp inplace.dat set2.dat
# A chained run that adds nothing keeps the set as it is.
run 0 generate level1.png --tileset set2.dat -q -o set3.dat
check "a level already in the set adds no tile" cmp set2.dat set3.dat

# A tile budget: over it nothing is written and the old file stays.
cp set1.dat kept.dat
run 1 generate level2.png --tileset set1.dat --max-tiles 11 -q -o kept.dat --map kept.map
check "over --max-tiles names the count" has err "12 unique tiles with the 8 of --tileset, more than --max-tiles 11"
check "over --max-tiles keeps the old file" cmp set1.dat kept.dat
check "over --max-tiles writes no map" [ ! -e kept.map ]
run 0 generate level2.png --tileset set1.dat --max-tiles 12 -q -o /dev/null

# A tile and its left-right mirror image, then a tile and its top-bottom one.
convert level1.png -crop 16x16+0+0 +repage tile.png
convert tile.png \( tile.png -flop \) +append "PNG24:leftright.png"
convert tile.png \( tile.png -flip \) +append "PNG24:topbottom.png"
for row in "leftright x 1" "leftright y 2" "topbottom x 2" "topbottom y 1" "leftright both 1"; do
  set -- $row
  flag=--flips=$2; [ "$2" = both ] && flag=--flips
  run 0 generate "$1.png" "$flag" -q -o "$1-$2.dat" --map "$1-$2.map"
  check "$flag on $1 counts $3" [ "$(tiles_in "$1-$2.dat")" -eq "$3" ]
done
check "--flips=x draws the copy with bit 14" [ "$(od -An -tx2 leftright-x.map | tr -s ' ')" = " 0000 4000" ]
check "--flips=y draws the copy with bit 15" [ "$(od -An -tx2 topbottom-y.map | tr -s ' ')" = " 0000 8000" ]

# The colours of a 2-2-2 display, by depth and as a 64-colour gamut whose names are its codes.
{
  echo "GIMP Palette"; echo "Name: 2-2-2"
  for r in 0 1 2 3; do for g in 0 1 2 3; do for b in 0 1 2 3; do
    printf '%d %d %d %02X\n' $((85 * r)) $((85 * g)) $((85 * b)) $((r << 4 | g << 2 | b))
  done; done; done
} > display.gpl
run 0 generate --sample --palette auto --colour-depth 2,2,2 -q -o /dev/null --preview depth.png \
  --export-palette depth.hex --palette-listing depth.txt
run 0 generate --sample --palette auto --gamut display.gpl -q -o /dev/null --preview gamut.png \
  --export-palette gamut.hex --palette-listing gamut.txt
only_levels() { ! grep -qiv '^\(00\|55\|aa\|ff\)\{3\}$' "$1"; }
check "--colour-depth 2,2,2 gives only such colours" only_levels depth.hex
check "the 64-colour gamut gives only its colours" only_levels gamut.hex
check "the preview shows the display's colours" [ "$(colours_of depth.png | tr -d '#' | tr 'A-F' 'a-f' | sort)" = "$(sort -u depth.hex)" ]
# The listing's codes: the depth's bits red, green, blue, and the gamut's names.
code() { local c=$1; printf '%02X' $(( (0x${c:0:2} / 85) << 4 | (0x${c:2:2} / 85) << 2 | (0x${c:4:2} / 85) )); }
listing_of() { mapfile -t c < "$1"; printf '     LONG $%s%s%s%s\r\n' "$(code "${c[3]}")" "$(code "${c[2]}")" "$(code "${c[1]}")" "$(code "${c[0]}")"; }
check "--palette-listing of --colour-depth" [ "$(cat depth.txt)" = "$(listing_of depth.hex)" ]
check "--palette-listing of --gamut" [ "$(cat gamut.txt)" = "$(listing_of gamut.hex)" ]
run 0 generate --palette 000000,555555,aaaaaa,ffffff --colour-depth 2,2,2 --palette-listing given.txt
check "a palette given alone" [ "$(cat given.txt)" = $'     LONG $3F2A1500\r' ]
run 0 generate --palette 102030,405060,708090,a0b0c0 --colour-depth 1,1,1 --export-palette one.hex
check "one bit a channel" [ "$(tr '\n' ' ' < one.hex)" = "000000 000000 00ffff ffffff " ]

# Several palettes on the display: every palette's colours are its colours, however given or
# chosen, and the listing holds one line a palette, palette by palette.
listings_of() {  # each four lines of a .hex as a listing line
  mapfile -t c < "$1"
  for ((p = 0; p < ${#c[@]}; p += 4)); do
    printf '     LONG $%s%s%s%s\r\n' "$(code "${c[p + 3]}")" "$(code "${c[p + 2]}")" \
      "$(code "${c[p + 1]}")" "$(code "${c[p]}")"
  done
}
printf '102030\n405060\n708090\na0b0c0\nff1010\n10ff10\n1010ff\n808080\n' > eight.hex
convert -size 32x16 xc:'#102030' -fill '#708090' -draw 'rectangle 4,4 7,7' \
  -fill '#a0b0c0' -draw 'rectangle 8,8 11,11' -fill '#ff1010' -draw 'rectangle 16,0 31,15' \
  -fill '#1010ff' -draw 'rectangle 20,4 23,7' -fill '#10ff10' -draw 'rectangle 24,8 27,11' \
  "PNG24:two.png"
for display in "--colour-depth 2,2,2" "--gamut display.gpl"; do
  for colours in "--palette-file eight.hex --palettes 2" "--palette $(paste -sd, eight.hex)" \
                 "--palette auto --palettes 2" "--palette picture --palettes 2"; do
    # shellcheck disable=SC2086
    run 0 generate two.png $colours $display -q -o /dev/null --export-palette several.hex \
      --palette-listing several.txt --preview several.png
    case="${colours%% *} ${display%% *}"
    check "$case: only the display's colours" only_levels several.hex
    check "$case: two palettes" [ "$(wc -l < several.hex)" -eq 8 ]
    check "$case: the preview's colours are the palettes'" \
      [ -z "$(comm -23 <(colours_of several.png | tr -d '#' | tr 'A-F' 'a-f') <(sort -u several.hex))" ]
    check "$case: a listing line a palette" [ "$(cat several.txt)" = "$(listings_of several.hex)" ]
  done
done

# A sheet of 23 tiles, 16 a row: the last row padded with Color #1.
noise row.png 368 16 3
run 0 generate row.png --unique -q -o row.dat --tiles-sheet sheet.png
check "23 unique tiles" [ "$(tiles_in row.dat)" -eq 23 ]
check "a sheet of 16 × 2 tiles" [ "$(identify -format '%wx%h' sheet.png)" = 256x32 ]
run 0 decode row.dat -x 16 -o decoded.png
check "the sheet is the tile file decoded 16 a row" [ "$(compare -metric AE sheet.png decoded.png null: 2>&1)" = 0 ]
run 0 generate row.png --unique -q -o /dev/null --tiles-sheet narrow.bmp --tiles-sheet-columns 5
check "--tiles-sheet-columns" [ "$(identify -format '%wx%h' narrow.bmp)" = 80x80 ]

# A batch: a line per picture with its tiles and unique tiles (-q silences them), and the map
# listing beside each map.
run 0 generate level1.png level2.png --out-dir batch --flips --map-listing
check "a line per picture" [ "$(grep -c '^level[12].png: 4 × 2 tiles, [0-9]* unique$' err)" -eq 2 ]
check "--map-listing in a batch, the first picture's" [ -s batch/level1.map.txt ]
check "--map-listing in a batch, the second picture's" [ -s batch/level2.map.txt ]
run 0 generate level1.png --flips -q -o /dev/null --map-listing alone.map.txt
check "the batch's map listing is the single run's" cmp alone.map.txt batch/level1.map.txt
run 0 generate level1.png level2.png --out-dir batch --unique --map-listing .inc -q
check "-q silences the batch's lines" [ ! -s err ]
check "--map-listing .inc in a batch" [ -s batch/level2.inc ]

# A picture's sidecar is read when it is converted alone too, so it gives the batch's bytes;
# -v names it, --no-sidecar skips it.
printf -- '--order y-then-x\n' > level1.corvane
run 0 generate level1.png level2.png --out-dir sided -q
run 0 generate level1.png -v -q -o sided-alone.dat
check "a picture alone reads its sidecar" cmp sided-alone.dat sided/level1.dat
check "-v names the sidecar" has err "1 sidecar read: level1.corvane"
run 0 generate level1.png --no-sidecar -q -o plain.dat
differ() { ! cmp -s "$1" "$2"; }
check "--no-sidecar skips it" differ plain.dat sided-alone.dat
run 0 generate level1.png level2.png --out-dir unsided -q --no-sidecar
check "--no-sidecar in a batch" cmp unsided/level1.dat plain.dat
rm level1.corvane

# A shared set for three levels (the third mirrors tiles of the first): the set and maps that
# chained runs give, each map decoding to its level's preview, the same whatever --jobs.
convert level1.png -flop "PNG24:level3.png"
noise font.png 16 16 9
run 0 generate font.png --unique -q -o font.dat
for flips in --unique --flips --flips=x; do
  for order in x-then-y y-then-x; do
    rm -rf shared; cp font.dat chain.dat
    for n in 1 2 3; do
      run 0 generate level$n.png --tileset chain.dat $flips --order $order --map-base 3 -q \
        -o chain.dat --map chain$n.map
    done
    for jobs in 1 3; do
      rm -rf shared
      run 0 generate level1.png level2.png level3.png --out-dir shared --shared-tiles world \
        --tileset font.dat $flips --order $order --map-base 3 --listing --preview --jobs $jobs
      check "a line for the shared set" has err "shared/world.dat: $(tiles_in chain.dat) tiles shared by 3 pictures"
      check "shared set $flips $order --jobs $jobs: the chained runs' set" cmp shared/world.dat chain.dat
      for n in 1 2 3; do
        check "shared set $flips $order: map $n as chained" cmp "shared/level$n.map" "chain$n.map"
      done
    done
    check "shared set $flips $order: its listing" [ "$(wc -l < shared/world.txt)" -eq $(( $(tiles_in chain.dat) * 16 )) ]
    check "shared set $flips $order: no temporaries left" [ -z "$(ls -A shared | grep '^\.')" ]
    # The map numbers start after the 3 tiles loaded before the set: decode over 3 blank ones.
    { head -c 192 /dev/zero; cat shared/world.dat; } > loaded.dat
    for n in 1 2 3; do
      run 0 decode loaded.dat --map "shared/level$n.map" -x 4 --order $order -o "decoded$n.png"
      check "shared set $flips $order: level $n decodes to its picture" \
        [ "$(compare -metric AE "decoded$n.png" "shared/level$n.png" 2>&1 null:)" = 0 ]
    done
  done
done
# The shared set's map listings, C and assembler.
rm -rf shared
run 0 generate level1.png level2.png --out-dir shared --shared-tiles world --flips --map-listing \
  --c-array --c-header --asm -q
run 0 generate level1.png --flips -q -o chain.dat --map-listing chain1.txt
run 0 generate level2.png --tileset chain.dat --flips -q -o chain.dat --map-listing chain2.txt
check "the shared set's map listing 1" cmp shared/level1.map.txt chain1.txt
check "the shared set's map listing 2" cmp shared/level2.map.txt chain2.txt
check "the shared set's C definition" has shared/world.c "const uint8_t world[world_size] = {"
check "the shared set's C header" has shared/world.h "world_size = $(stat -c %s chain.dat)"
check "the shared set's assembler" has shared/world.inc "world_size EQU $(stat -c %s chain.dat)"
if command -v cc >/dev/null; then
  printf '#include "world.h"\nint main(void) { return world[0] + world_tiles_x > 0 ? 0 : 1; }\n' > shared/main.c
  check "the shared set's C builds" cc -std=c99 -pedantic -Werror -o shared/main shared/main.c shared/world.c
fi
rm -rf shared
run 0 generate level1.png level2.png --out-dir shared --shared-tiles world --flips \
  --tiles-sheet world-sheet.png --tiles-sheet-columns 4 -q
run 0 decode shared/world.dat -x 4 -o world-decoded.png
check "the shared set's sheet" [ "$(compare -metric AE world-sheet.png world-decoded.png null: 2>&1)" = 0 ]
run 2 generate level1.png --shared-tiles world -o bad0.dat
check "--shared-tiles needs --out-dir" has err "--shared-tiles goes with --out-dir"
rm -rf shared
run 1 generate level1.png level2.png --out-dir shared --shared-tiles world --max-tiles 5 -q
check "a shared set over --max-tiles" has err "unique tiles in the shared set, more than --max-tiles 5"
none_of() { for f in "$@"; do [ ! -e "$f" ] || return 1; done; }
check "a shared set over --max-tiles writes no set or map" none_of shared/world.dat shared/level1.map shared/level1.dat

# Several palettes over one set: a grey level, a red one whose first tile has the grey one's
# indexes (one unique tile under two palettes), and both side by side; chained runs, the shared
# set and each map decoding to its preview in its run's palettes.
grey_tiles=(-fill '#000000' -draw 'rectangle 4,4 7,7' -fill '#AAAAAA' -draw 'rectangle 16,0 19,15'
  -fill '#555555' -draw 'rectangle 20,0 23,15' -fill '#000000' -draw 'rectangle 24,0 27,15')
red_tiles=(-fill '#440000' -draw 'rectangle 4,4 7,7' -fill '#CC0000' -draw 'rectangle 16,4 31,7'
  -fill '#880000' -draw 'rectangle 16,8 31,11' -fill '#440000' -draw 'rectangle 16,12 31,15')
convert -size 32x16 xc:'#FFFFFF' "${grey_tiles[@]}" "PNG24:greys.png"
convert -size 32x16 xc:'#FF0000' "${red_tiles[@]}" "PNG24:reds.png"
convert greys.png reds.png +append "PNG24:both.png"
printf 'ffffff\naaaaaa\n555555\n000000\nff0000\ncc0000\n880000\n440000\n' > two.hex
for row in "fixed:--palette-file two.hex" "picture:--palette picture"; do
  kind=${row%%:*}; read -ra colours <<< "${row#*:}"
  rm -f pset.dat; : > empty.dat
  for level in greys reds both; do
    run 0 generate $level.png --tileset "$( [ -e pset.dat ] && echo pset.dat || echo empty.dat )" \
      "${colours[@]}" --palettes 2 -q -o pset.dat --map "p-$level.map" --palette-map "p-$level.palmap" \
      --export-palette "p-$level.hex" --preview "p-$level.png"
    # The run's palettes: those it used, in the map's layout of several.
    run 0 decode pset.dat --map "p-$level.map" --palette-file "p-$level.hex" \
      --map-layout tile=0-9,palette=10-15 -x "$(identify -format '%[fx:w/16]' $level.png)" \
      -o "pd-$level.png"
    check "$kind, $level: decodes to its preview" \
      [ "$(compare -metric AE "pd-$level.png" "p-$level.png" null: 2>&1)" = 0 ]
    check "$kind, $level: its preview is the picture" \
      [ "$(compare -metric AE "p-$level.png" "$level.png" null: 2>&1)" = 0 ]
  done
  check "$kind: the red tile under its palette is the grey one" [ "$(tiles_in pset.dat)" -eq 3 ]
  check "$kind: the palette map of both" [ "$(od -An -tu1 p-both.palmap | tr -s ' ')" = " 0 0 1 1" ]
  run 0 generate reds.png --tileset pset.dat "${colours[@]}" --palettes 2 --map-base 5 -q \
    -o /dev/null --map based.map
  red=1; [ "$kind" = picture ] && red=0  # a red level alone packs its one palette first
  check "$kind: --map-base with a palette field" \
    [ "$(od -An -tx2 based.map | tr -s ' ')" = " $(printf '%04x %04x' $((red << 10 | 5)) $((red << 10 | 7)))" ]
  run 1 generate greys.png --tileset pset.dat "${colours[@]}" --palettes 2 --max-tiles 2 -q -o over.dat
  check "$kind: --max-tiles with several palettes" has err "3 unique tiles with the 3 of --tileset, more than --max-tiles 2"
  # The shared set of the three: the chained runs' set and maps, a palette map each.
  rm -rf pshared
  run 0 generate greys.png reds.png both.png --out-dir pshared --shared-tiles world \
    "${colours[@]}" --palettes 2 --palette-map -q
  check "$kind: the shared set is the chained one" cmp pshared/world.dat pset.dat
  for level in greys reds both; do
    check "$kind: shared map of $level as chained" cmp "pshared/$level.map" "p-$level.map"
    check "$kind: shared palette map of $level" cmp "pshared/$level.palmap" "p-$level.palmap"
  done
done

# A sidecar's palettes beyond the shared maps' layout: one clear error, nothing written.
printf -- '--palette-file two.hex\n--palettes 2\n' > reds.corvane
rm -rf pshared
run 1 generate greys.png reds.png --out-dir pshared --shared-tiles world -q
check "a sidecar's palettes over the shared layout" has err "reds.png: a cell is in palette 2, and the shared set's map layout holds one palette"
check "a sidecar's palettes over the shared layout: nothing written" [ -z "$(ls -A pshared)" ]
rm reds.corvane

# The shared set's maps in the layout asked, as chained runs write them.
layout=(--map-layout "tile=0-11,yflip=12,xflip=13,big")
rm -rf shared; rm -f chain.dat
run 0 generate level1.png --flips "${layout[@]}" -q -o chain.dat --map chain1.map --map-listing chain1.txt
run 0 generate level3.png --tileset chain.dat --flips "${layout[@]}" -q -o chain.dat --map chain3.map \
  --map-listing chain3.txt
run 0 generate level1.png level3.png --out-dir shared --shared-tiles world --flips "${layout[@]}" \
  --map-listing -q
for n in 1 3; do
  check "--map-layout in a shared set: map $n" cmp "shared/level$n.map" "chain$n.map"
  check "--map-layout in a shared set: map listing $n" cmp "shared/level$n.map.txt" "chain$n.txt"
done

# A shared set that outgrows the layout's tile field (12 tiles from 10, a field of 0-15).
rm -rf shared
run 1 generate level1.png level2.png --out-dir shared --shared-tiles world \
  --map-layout tile=0-3,size=8 --map-base 10 -q
check "a shared set over the tile field" has err "more than 6 unique tiles (tile numbers from 10), and the map layout's tile field, bits 0-3"
check "a shared set over the tile field writes nothing" [ -z "$(ls -A shared)" ]

# No --palette on a picture far from the default colours: a warning naming --palette auto, an
# error under --werror (nothing written); none with colours given, nor for the sample.
convert -size 64x32 gradient:black-gray40 "PNG24:dark.png"
run 0 generate dark.png -o dark.dat
check "far from the defaults: a warning" has err "dark.png: most of its pixels are far from every default colour; --palette auto chooses four colours"
run 1 generate dark.png -o dark-werror.dat --werror
check "far from the defaults under --werror: nothing written" [ ! -e dark-werror.dat ]
run 0 generate dark.png -o /dev/null --palette auto
check "no warning with --palette auto" lacks_far err
run 0 generate dark.png -o /dev/null -q
check "-q silences it" [ ! -s err ]
run 0 generate --sample -o /dev/null
check "none for the sample" lacks_far err
# Bad input: each one error before anything is written.
head -c 100 set1.dat > partial.dat
run 1 generate level1.png --tileset partial.dat -o bad1.dat
check "a tile set that is not whole tiles" has err "partial.dat: is 100 bytes, not whole tiles of 64 bytes"
run 1 generate level1.png --tileset missing.dat -o bad2.dat
printf 'GIMP Palette\nName: none\n' > empty.gpl
run 1 generate level1.png --gamut empty.gpl -o bad3.dat
check "a gamut of no colours" has err "the palette holds no colours"
printf 'GIMP Palette\n0 0 0 100\n255 255 255 1FF\n' > wide.gpl
run 1 generate level1.png --gamut wide.gpl --palette-listing wide.txt -o bad4.dat
check "gamut codes that do not fit" has err "wide.gpl: has codes of 9 bits, and --palette-listing holds a byte a colour"
run 2 generate level1.png --colour-depth 0,2,2 -o bad5.dat
run 2 generate level1.png --colour-depth 9,8,8 -o bad5.dat
run 2 generate level1.png --unique --max-tiles 0 -o bad6.dat
run 2 generate level1.png --max-tiles 4 -o bad7.dat
check "--max-tiles goes with unique tiles" has err "--max-tiles goes with --unique, --flips, --tileset or --shared-tiles"
run 2 generate level1.png --flips=z -o bad8.dat
check "--flips takes x or y" has err "invalid value for --flips: 'z' (--flips, --flips=x or --flips=y)"
run 2 generate level1.png --colour-depth 2,2,2 --gamut display.gpl -o bad9.dat
check "nothing written by a bad run" [ -z "$(ls bad*.dat 2>/dev/null)" ]

finish
