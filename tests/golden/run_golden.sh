#!/usr/bin/env bash
# The command line's byte-exact cases, one a name, kept as files: a new case is new files, not
# new code.
#   NAME.flags   the command line as an option file: the command, its inputs and its options,
#                one a line; paths are taken from this folder (the pictures beside it)
#   NAME.SUFFIX  an expected output, byte for byte; its suffix names the option that writes it:
#                .dat -o (generate), .txt --listing, .bmp --preview (generate) or -o (decode),
#                .h --c-array, .inc and .s --asm, .map --map, .map.txt --map-listing,
#                .gpl .pal .act .hex --export-palette
#   NAME.out     expected standard output;  NAME.err  expected standard error
#   NAME.status  the expected exit status (without it, 0)
# Usage: run_golden.sh CORVANE_CLI GOLDEN_DIR [--update]
# With --update the outputs are written over the expected files (which must exist, empty for a
# new case), to be read over before they are committed.
set -uo pipefail
cli=$(realpath "$1")
dir=$(realpath "$2")
update=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

option_for() {  # COMMAND SUFFIX: the option that writes an output of that suffix
  case $1:$2 in
    generate:.dat) echo -o ;;
    generate:.bmp) echo --preview ;;
    decode:.bmp) echo -o ;;
    generate:.map.txt) echo --map-listing ;;
    generate:.txt) echo --listing ;;
    generate:.h) echo --c-array ;;
    generate:.inc | generate:.s) echo --asm ;;
    generate:.map) echo --map ;;
    generate:.gpl | generate:.pal | generate:.act | generate:.hex) echo --export-palette ;;
    *) return 1 ;;
  esac
}

fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# compare NAME EXPECTED ACTUAL
compare() {
  if [ "$update" = --update ]; then
    cp "$3" "$2"
  elif cmp -s "$2" "$3"; then
    passes=$((passes + 1))
  else
    fail "$1: $(basename "$2") differs"
    cmp "$2" "$3" | head -1 >&2
  fi
}

for flags in "$dir"/*.flags; do
  name=$(basename "$flags" .flags)
  command=$(sed -n '/^[[:space:]]*[^#[:space:]]/{s/^[[:space:]]*//; s/[[:space:]]*$//; p; q}' "$flags")
  out=$work/$name
  mkdir -p "$out"
  args=()
  expected=()
  for file in "$dir/$name".*; do
    suffix=${file#"$dir/$name"}
    case $suffix in .flags | .out | .err | .status) continue ;; esac
    if ! option=$(option_for "$command" "$suffix"); then
      # another case's input (a picture, a .dat) or a file no option writes
      continue
    fi
    args+=("$option" "$out/$name$suffix")
    expected+=("$suffix")
  done
  status=0
  [ -f "$dir/$name.status" ] && status=$(cat "$dir/$name.status")
  (cd "$dir" && "$cli" "@$name.flags" "${args[@]}" >"$out/stdout" 2>"$out/stderr")
  got=$?
  if [ "$got" -ne "$status" ]; then
    fail "$name: exit status $got, expected $status"
    cat "$out/stderr" >&2
    continue
  fi
  passes=$((passes + 1))
  for suffix in "${expected[@]}"; do
    if [ ! -e "$out/$name$suffix" ]; then
      fail "$name: no $name$suffix written"
      continue
    fi
    compare "$name" "$dir/$name$suffix" "$out/$name$suffix"
  done
  [ -f "$dir/$name.out" ] && compare "$name" "$dir/$name.out" "$out/stdout"
  [ -f "$dir/$name.err" ] && compare "$name" "$dir/$name.err" "$out/stderr"
done

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
