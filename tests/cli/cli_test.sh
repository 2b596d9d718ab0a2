#!/usr/bin/env bash
# Runs corvane-cli as a build script would and checks outputs, exit statuses and messages.
# Usage: cli_test.sh CORVANE_CLI FIXTURES_DIR
set -uo pipefail
cli=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name" >&2; failures=$((failures + 1)); fi
}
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

# The sample, default settings: summary on stderr, listing on stdout with CRLF line ends.
run 0 generate
check "summary" contains "$work/err" "Image is 15 horizontal by 12 vertical tiles using 2880 longs"
check "listing lines" [ "$(wc -l <"$work/out")" -eq 2880 ]
check "listing CRLF" [ "$(grep -c $'\r$' "$work/out")" -eq 2880 ]
check "listing prefix" [ "$(head -c 12 "$work/out")" = "     LONG %%" ]
check "listing size" size_is "$work/out" $((2880 * 33))

# -o writes the bytes, and then the listing goes nowhere unless asked.
run 0 generate -o "$work/sample.dat" --listing "$work/sample.txt" --preview "$work/sample.png"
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

# Both orders and a palette written as people write colours.
run 0 generate --order y-then-x --palette '#000000,FF0000,00ff00,0000FF' -o "$work/yx.dat"
run 0 decode "$work/yx.dat" -x 15 -y 12 --order y-then-x --palette '#000000,FF0000,00ff00,0000FF' -o "$work/yx.png"
run 0 generate "$work/yx.png" --order y-then-x --palette '#000000,FF0000,00ff00,0000FF' -o "$work/yx2.dat"
check "y-then-x round trip" cmp -s "$work/yx.dat" "$work/yx2.dat"
check "orders differ" differ "$work/yx.dat" "$work/sample.dat"

# Zero tiles: legal for generate, an empty .dat and listing; refused by decode.
run 0 generate -x 0 -o "$work/empty.dat" --listing "$work/empty.txt"
check "zero summary" contains "$work/err" "Image is 0 horizontal by 12 vertical tiles using 0 longs"
check "empty dat" size_is "$work/empty.dat" 0
check "empty listing" size_is "$work/empty.txt" 0
run 1 decode "$work/sample.dat" -x 0 -y 12 -o "$work/x.png"
check "zero decode message" contains "$work/err" "Failed to create image...  Aborting..."
check "no output on failure" [ ! -e "$work/x.png" ]

# Size mismatch names the file and the sizes.
run 1 decode "$work/sample.dat" -x 15 -y 11 -o "$work/x.png"
check "size mismatch" contains "$work/err" "corvane-cli: $work/sample.dat: File size does not match X and Y settings. Aborting..."
check "no output on mismatch" [ ! -e "$work/x.png" ]

# Pictures that cannot be loaded.
run 1 generate "$work/missing.png"
check "missing picture" contains "$work/err" "corvane-cli: $work/missing.png: File not found or invalid format (missing"
head -c 300 /dev/urandom >"$work/noise.png"
run 1 generate "$work/noise.png"
check "not a picture" contains "$work/err" "File not found or invalid format ("
run 1 generate --max-pixels 1000
check "pixel limit" contains "$work/err" "236 × 191 pixels, over the limit of 1000 pixels"
run 1 generate -x 100000 -y 100000 -o "$work/huge.dat"
check "grid over limit" contains "$work/err" "Failed to create image...  Aborting..."
check "summary of a huge grid" contains "$work/err" "Image is 100000 horizontal by 100000 vertical tiles using 160000000000 longs"
check "no huge output" [ ! -e "$work/huge.dat" ]

# A failed write leaves the old file as it was: outputs are all staged before any is replaced.
printf 'old' >"$work/keep.dat"
run 1 generate -o "$work/no-such-dir/x.dat"
check "write error names path" contains "$work/err" "$work/no-such-dir/x.dat was not found."
run 1 generate -o "$work/keep.dat" --listing "$work/no-such-dir/x.txt"
check "other outputs untouched" [ "$(cat "$work/keep.dat")" = old ]
check "no temporary left" [ -z "$(find "$work" -name '.*')" ]
run 1 generate --listing /dev/full
check "disk full" contains "$work/err" "Disk full while accessing /dev/full."

# Standard output by name is written through its descriptor: into a pipe, or appended by >>.
"$cli" generate -o /dev/stdout 2>"$work/err" | cat >"$work/piped.dat"
check "-o /dev/stdout into a pipe exits 0" [ "${PIPESTATUS[0]}" -eq 0 ]
check "-o /dev/stdout into a pipe" cmp -s "$work/piped.dat" "$work/sample.dat"
printf 'old;' >"$work/appended.dat"
"$cli" generate -o /dev/stdout 2>"$work/err" >>"$work/appended.dat"
check "-o /dev/stdout under >> exits 0" [ $? -eq 0 ]
check "-o /dev/stdout under >> keeps the old bytes" [ "$(head -c 4 "$work/appended.dat")" = "old;" ]
check "-o /dev/stdout under >> appends" cmp -s <(tail -c +5 "$work/appended.dat") "$work/sample.dat"

# Usage errors: every bad argument is reported, exit 2 with a hint.
run 2 generate -x -3 --order sideways --palette red
check "negative count" contains "$work/err" "-x must not be negative"
check "bad order" contains "$work/err" "--order must be x-then-y or y-then-x"
check "bad palette" contains "$work/err" "--palette needs four hex colours"
check "hint" contains "$work/err" "--help"
run 2 decode "$work/sample.dat" -o "$work/x.png"
run 2 frobnicate
run 0 --version
check "version" contains "$work/out" "Corvane Version 1.0 (1.0.0.1)"
run 0 --help
check "help lists generate" contains "$work/out" "generate"
check "help says how outputs are written" contains "$work/out" "a failure after bytes went out is reported by the exit status"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
