#!/usr/bin/env bash
# A game project's build of a dozen pictures with make -j2, as the README describes it: tiles
# converted one by one through a pattern rule and an option file, sprites in one batch with
# their sidecars. Then a picture touched, a listing deleted and a picture broken.
# Usage: make_project_test.sh CORVANE_CLI
set -uo pipefail
cli=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
command -v make >/dev/null || { echo "SKIPPED: no make"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
pic() { python3 "$here/make_picture.py" "$@"; }
differ() { ! cmp -s "$1" "$2"; }

cd "$work"
mkdir -p gfx/tiles gfx/sprites bin
ln -s "$cli" bin/corvane-cli
export PATH="$work/bin:$PATH"
# Eight tile pictures of 16 to 64 pixels, four sprites on transparent backgrounds.
for n in 1 2 3 4 5 6 7 8; do
  pic "gfx/tiles/t$n.png" $((8 * n + 8)) $((4 * n + 12)) 0F380FFF $n,$n,8,8=9BBC0FFF 0,0,4,4=306230FF
done
for name in hero enemy coin door; do
  pic "gfx/sprites/$name.png" 32 32 00000000 8,8,16,16=FF0000FF 12,12,8,8=FFFFFFFF
done
# The tiles share their settings in an option file; two sprites have their own.
cat >gfx/tiles.opts <<'EOF_OPTS'
# Game Boy greens, darkest first
--palette 0F380F,306230,8BAC0F,9BBC0F
--order y-then-x
EOF_OPTS
printf -- '--region 8,8,16,16\n' >gfx/sprites/coin.corvane
printf -- '--palette=FF0000,FFFFFF,000,000\n--listing .lst\n' >gfx/sprites/door.corvane

cat >Makefile <<'EOF_MAKE'
TILES := $(wildcard gfx/tiles/*.png)
TILE_OUT := $(TILES:gfx/tiles/%.png=build/tiles/%)
SPRITES := $(wildcard gfx/sprites/*.png)
SPRITE_OUT := $(SPRITES:gfx/sprites/%.png=build/sprites/%)

all: $(TILE_OUT:=.dat) $(TILE_OUT:=.inc) $(SPRITE_OUT:=.dat) $(SPRITE_OUT:=.h)

build/tiles/%.dat build/tiles/%.inc: gfx/tiles/%.png gfx/tiles.opts | build/tiles
	corvane-cli generate -q @gfx/tiles.opts $< -o build/tiles/$*.dat --listing build/tiles/$*.inc

build/tiles:
	mkdir -p $@

$(SPRITE_OUT:=.dat) $(SPRITE_OUT:=.h) &: $(SPRITES) $(wildcard gfx/sprites/*.corvane)
	corvane-cli generate -q $(SPRITES) --out-dir build/sprites --c-array --transparent 1
EOF_MAKE

conversions() { grep -c '^corvane-cli generate' "$work/make.log"; }
make -j2 >make.log 2>&1
check "make -j2 builds the project" [ $? -eq 0 ]
check "every output of the tiles" [ "$(ls build/tiles | wc -l)" -eq 16 ]
check "every output of the sprites" [ "$(ls build/sprites | wc -l)" -eq 9 ]
check "nine conversions: eight tiles and one batch" [ "$(conversions)" -eq 9 ]
check "quiet: make says nothing else" [ "$(grep -vc '^corvane-cli generate\|^mkdir' make.log)" -eq 0 ]
corvane-cli generate -q gfx/tiles/t3.png --palette 0F380F,306230,8BAC0F,9BBC0F --order y-then-x -o t3.dat
check "the option file's settings" cmp -s t3.dat build/tiles/t3.dat
corvane-cli generate -q gfx/sprites/coin.png --region 8,8,16,16 --transparent 1 -o coin.dat
check "a sidecar's region" cmp -s coin.dat build/sprites/coin.dat
check "a sidecar's output" [ -s build/sprites/door.lst ]
check "no output its sidecar turns off" [ ! -e build/sprites/hero.lst ]
corvane-cli generate -q gfx/sprites/door.png --palette FF0000,FFFFFF,000,000 --transparent 1 -o door.dat
check "a sidecar's palette" cmp -s door.dat build/sprites/door.dat
check "sidecars are the picture's own" differ door.dat build/sprites/hero.dat
make -j2 >make.log 2>&1
check "then up to date" [ "$(conversions)" -eq 0 ]

# One picture touched: only it is converted again.
sleep 1; touch gfx/tiles/t5.png
make -j2 >make.log 2>&1
check "a touched picture alone is converted" [ "$(conversions)" -eq 1 ]
check "the touched picture is the one converted" grep -q 't5.png' make.log
# A listing deleted: made again.
rm build/tiles/t2.inc
make -j2 >make.log 2>&1
check "a deleted listing is made again" [ -s build/tiles/t2.inc ]
check "a deleted listing alone is made again" [ "$(conversions)" -eq 1 ]
# One picture broken: make stops with its name, its old outputs stay, nothing half-written.
cp build/tiles/t7.dat t7-before.dat
head -c 60 gfx/tiles/t7.png >broken && mv broken gfx/tiles/t7.png
make -j2 >make.log 2>&1
check "a broken picture fails the build" [ $? -ne 0 ]
check "the message names it" grep -q "corvane-cli: gfx/tiles/t7.png: truncated" make.log
check "its old bytes stay" cmp -s t7-before.dat build/tiles/t7.dat
check "no temporary left" [ -z "$(find build -name '.*')" ]
make -j2 >make.log 2>&1
check "it fails again until mended" [ $? -ne 0 ]

finish
