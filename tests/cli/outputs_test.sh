#!/usr/bin/env bash
# The promises of corvane-cli's outputs kept under stress: every signal that ends a run held at
# chosen system calls (strace's injection), SIGKILL and the next run's cleanup, batch workers
# killed, few descriptors, planted and dangling links, empty names, a file size limit and a file
# that can only be copied into.
# Usage: outputs_test.sh CORVANE_CLI FIXTURES_DIR
set -uo pipefail
cli=$(realpath "$1")
fixtures=$(realpath "$2")
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# stray FOLDER: the names in FOLDER that are no output: a temporary left behind.
stray() { ls -A "$1" | grep -v -x -e o.dat -e o.txt -e keep | tr '\n' ' '; }
# holds FILE TEXT: FILE's first bytes are TEXT.
holds() { [ "$(head -c ${#2} "$1")" = "$2" ]; }

strace_works=false
command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null && strace_works=true
as_root=false
[ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && as_root=true

"$cli" generate --sample -q -o "$work/sample.dat" --listing "$work/sample.txt"
sample_txt_head=$(head -c 12 "$work/sample.txt")

# ---- A SIGTERM at each step that makes two outputs, over old files and where there were none:
# it ends the run either with both targets as they were and no temporary, or after both are
# written; never one of them.
if $strace_works; then
  mkdir "$work/sig"
  for start in old none; do
    for spec in "openat,open 12" "fchmod 2" "close 12"; do
      calls=${spec% *}
      for k in $(seq 1 "${spec#* }"); do
        rm -rf "$work/sig"; mkdir "$work/sig"
        [ "$start" = old ] && { echo old >"$work/sig/o.dat"; echo old >"$work/sig/o.txt"; }
        (cd "$work/sig" && strace -f -o /dev/null -e trace="$calls" -e inject="$calls":signal=TERM:when="$k" \
          "$cli" generate --sample -q -o o.dat --listing o.txt; echo $? >"$work/status") 2>/dev/null
        status=$(cat "$work/status")
        where="SIGTERM at ${calls%%,*} #$k over $start"
        if [ "$start" = old ] && holds "$work/sig/o.txt" old; then
          check "$where: both old" holds "$work/sig/o.dat" old
          check "$where: killed (status $status)" [ "$status" -eq 143 ]
        elif [ "$start" = none ] && [ ! -e "$work/sig/o.txt" ]; then
          check "$where: neither made" [ ! -e "$work/sig/o.dat" ]
          check "$where: killed (status $status)" [ "$status" -eq 143 ]
        else
          check "$where: both new" cmp -s "$work/sig/o.dat" "$work/sample.dat"
          check "$where: the listing whole" cmp -s "$work/sig/o.txt" "$work/sample.txt"
        fi
        check "$where: nothing left ($(stray "$work/sig"))" [ -z "$(stray "$work/sig")" ]
      done
    done
  done

  # Every signal that can be caught and ends a process, at each sync and rename of a set of two
  # outputs over old files: the two temporaries' syncs find both old, the renames and the
  # folder's sync after them find both new, and the run dies of the signal with nothing left.
  # (The real-time signals the C library keeps for itself, 32 and 33, are no one else's.)
  ending="HUP INT QUIT ABRT USR1 USR2 PIPE ALRM TERM STKFLT XCPU VTALRM PROF IO PWR $(seq 34 64)"
  for sig in $ending; do
    number=$sig
    [[ $sig =~ ^[0-9]+$ ]] || number=$(kill -l "$sig")
    for spec in "fsync 1 old" "fsync 2 old" "rename,renameat,renameat2 1 new" \
        "rename,renameat,renameat2 2 new" "fsync 3 new"; do
      read -r calls k expected <<<"$spec"
      rm -rf "$work/sig"; mkdir "$work/sig"
      echo old >"$work/sig/o.dat"; echo old >"$work/sig/o.txt"
      (cd "$work/sig" && ulimit -c 0 && strace -f -o /dev/null -e trace="$calls" \
        -e inject="$calls":signal="$number":when="$k" \
        "$cli" generate --sample -q -o o.dat --listing o.txt; echo $? >"$work/status") 2>/dev/null
      status=$(cat "$work/status")
      where="signal $sig at ${calls%%,*} #$k"
      if [ "$expected" = old ]; then
        check "$where: both old" holds "$work/sig/o.dat" old
        check "$where: both old (listing)" holds "$work/sig/o.txt" old
      else
        check "$where: both new" cmp -s "$work/sig/o.dat" "$work/sample.dat"
        check "$where: both new (listing)" cmp -s "$work/sig/o.txt" "$work/sample.txt"
      fi
      check "$where: dies of it (status $status)" [ "$status" -eq $((128 + number)) ]
      check "$where: nothing left ($(stray "$work/sig"))" [ -z "$(stray "$work/sig")" ]
    done
  done

  # SIGKILL at a rename cannot be held: each file is whole, old or new, each may have left its
  # temporary, and the next run that writes into the folder removes them.
  for k in 1 2; do
    rm -rf "$work/sig"; mkdir "$work/sig"
    echo old >"$work/sig/o.dat"; echo old >"$work/sig/o.txt"; echo keep >"$work/sig/keep"
    (cd "$work/sig" && strace -f -o /dev/null -e trace=rename,renameat,renameat2 \
      -e inject=rename,renameat,renameat2:signal=KILL:when="$k" \
      "$cli" generate --sample -q -o o.dat --listing o.txt) 2>/dev/null
    where="SIGKILL at rename #$k"
    check "$where: the data whole" eval 'holds "$work/sig/o.dat" old || cmp -s "$work/sig/o.dat" "$work/sample.dat"'
    check "$where: the listing whole" eval 'holds "$work/sig/o.txt" old || cmp -s "$work/sig/o.txt" "$work/sample.txt"'
    left=$(stray "$work/sig" | wc -w)
    check "$where: a temporary a file at most ($left)" [ "$left" -le 2 ]
    (cd "$work/sig" && "$cli" generate --sample -q -o other.dat)
    check "$where: the next run removes them ($(stray "$work/sig"))" \
      [ "$(stray "$work/sig")" = "other.dat " ]
    check "$where: and nothing else" holds "$work/sig/keep" keep
  done
fi

# ---- Past the file size limit: SIGXFSZ does not end the run unannounced; the write fails with a
# message, and the old file and its folder stay as they were.
mkdir "$work/fsize"
echo old >"$work/fsize/o.txt"
(cd "$work/fsize" && ulimit -f 16 && "$cli" generate --sample -q -o o.dat --listing o.txt 2>"$work/err")
status=$?
check "file size limit: status 1 (got $status)" [ "$status" -eq 1 ]
check "file size limit: the message says so" grep -qF "File too large" "$work/err"
check "file size limit: named as the process's, not a full disk" grep -qF "past the file size limit of this process (ulimit -f)" "$work/err"
check "file size limit: the old file kept" holds "$work/fsize/o.txt" old
check "file size limit: nothing left" [ -z "$(stray "$work/fsize")" ]

# ---- Empty names are usage errors: nothing written, nothing read in their place.
mkdir "$work/empty"
for opt in -o --listing --preview --c-array --asm --export-palette --palette-file --out-dir; do
  (cd "$work/empty" && "$cli" generate --sample "$opt" '' >/dev/null 2>"$work/err")
  status=$?
  check "$opt '': status 2 (got $status)" [ "$status" -eq 2 ]
  check "$opt '': says why" grep -qF -e ": ''" -e "$opt needs a FILE" "$work/err"
  check "$opt '': writes nothing" [ -z "$(ls -A "$work/empty")" ]
done
(cd "$work/empty" && "$cli" decode "$work/sample.dat" -x 15 -o '' 2>"$work/err")
check "decode -o '': status 2" [ $? -eq 2 ]

# ---- The memory budget bounds what a run holds, and its refusals name --max-memory: a listing
# walked Y then X into a pipe, C and assembler text, a picture decoded whole.
mkdir "$work/budget"
budget_refuses() {  # budget_refuses NAME ARGS...: status 1, --max-memory named, nothing written
  local name=$1; shift
  (cd "$work/budget" && "$cli" generate "$@" >/dev/null 2>"$work/err")
  check "$name: status 1" [ $? -eq 1 ]
  check "$name: names --max-memory" grep -qF "over the memory budget of 64 MiB (--max-memory raises it)" "$work/err"
  check "$name: nothing written" [ -z "$(ls -A "$work/budget")" ]
}
budget_refuses "listing held for a pipe" --sample --max-memory 64 --max-pixels 1000000000 -x 100 -y 1500 --order y-then-x --listing -
budget_refuses "C text" --sample --max-memory 64 --max-pixels 1000000000 -x 100 -y 1500 --c-array a.h
budget_refuses "assembler text" --sample --max-memory 64 --max-pixels 1000000000 -x 100 -y 2500 --asm a.s
(cd "$work/budget" && "$cli" generate --sample --max-memory 64 --max-pixels 1000000000 -x 100 -y 1000 --order y-then-x --listing - -q | wc -c >"$work/out")
check "a listing within the budget is written" [ "$(cat "$work/out")" -eq $((100 * 1000 * 528)) ]
# An interlaced PNG is decoded whole: 4096 × 512 pixels take 8 MiB, and the band beside them 1.
python3 - "$work/interlaced.png" <<'PY'
import struct, sys, zlib
w, h = 4096, 512
raw = b""
for x0, y0, dx, dy in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]:
    pw, ph = (w - x0 + dx - 1) // dx, (h - y0 + dy - 1) // dy
    raw += (b"\0" * (1 + pw * 4)) * ph
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 1))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
PY
"$cli" generate "$work/interlaced.png" --max-memory 8 -o /dev/null 2>"$work/err"
check "interlaced PNG and band over the budget: status 1" [ $? -eq 1 ]
check "interlaced PNG and band over the budget: said" grep -qF "the picture decoded whole and a band of 256 tiles across need about 9 MiB, over the memory budget of 8 MiB (--max-memory raises it)" "$work/err"
"$cli" generate "$work/interlaced.png" --max-memory 10 -o /dev/null 2>"$work/err"
check "interlaced PNG within the budget" [ $? -eq 0 ]
# The passes before the conversion count the picture decoded whole and their own rows too, and
# are refused before they decode it, naming their budget; within it they run.
for row in "--palette auto|choosing a palette before the conversion: the picture decoded whole and its rows read 16 at a time need about 13 MiB, over the memory budget of 10 MiB (--max-memory raises it)" \
           "--palette picture|reading the picture's colours before the conversion: the picture decoded whole and its rows read 16 at a time need about 11 MiB, over the memory budget of 10 MiB" \
           "-v|surveying the pixels before the conversion: the picture decoded whole and its rows read 16 at a time need about 8.4 MiB, over the memory budget of 8 MiB"; do
  pass=${row%%|*} said=${row#*|}
  budget=$(sed -E 's/.*memory budget of ([0-9]+) MiB.*/\1/' <<<"$said")
  "$cli" generate "$work/interlaced.png" $pass --max-memory "$budget" -o "$work/budget/pass.dat" 2>"$work/err"
  check "$pass over the budget: status 1" [ $? -eq 1 ]
  check "$pass over the budget: said" grep -qF "interlaced.png: $said" "$work/err"
  check "$pass over the budget: nothing written" [ -z "$(ls -A "$work/budget")" ]
  "$cli" generate "$work/interlaced.png" $pass --max-memory 16 -o /dev/null 2>"$work/err"
  check "$pass within the budget" [ $? -eq 0 ]
done
# A batch's workers share the budget: the picture that fits 17 MiB alone does not fit half of it.
mkdir "$work/share"
cp "$work/interlaced.png" "$work/share/a.png" && cp "$work/interlaced.png" "$work/share/b.png"
"$cli" generate "$work/share/a.png" "$work/share/b.png" --out-dir "$work/share/out" --max-memory 17 --jobs 2 -q 2>"$work/err"
check "batch over the workers' share: status 1" [ $? -eq 1 ]
check "batch over the workers' share: said" grep -qF "need about 9 MiB, over the memory budget of 8.5 MiB (17 MiB shared by 2 workers) (--max-memory raises it; fewer --jobs give each more)" "$work/err"
"$cli" generate "$work/share/a.png" "$work/share/b.png" --out-dir "$work/share/out" --max-memory 17 --jobs 1 -q 2>"$work/err"
check "batch of one worker: the whole budget" [ $? -eq 0 ]
{ printf 'P6\n4096 1024\n255\n'; head -c $((4096 * 1024 * 3)) /dev/zero; } >"$work/big.ppm"
"$cli" generate "$work/big.ppm" --max-memory 8 -o /dev/null 2>"$work/err"
check "a picture decoded whole: status 1" [ $? -eq 1 ]
check "a picture decoded whole: names --max-memory" grep -qF "over the memory budget" "$work/err"
check "a picture decoded whole: not the pixel limit" grep -qF -e "--max-memory raises it" "$work/err"

# ---- A JPEG with damaged data inside is refused as corrupt, not converted into stripes.
mkdir "$work/jpeg"
(cd "$work/jpeg" && "$cli" generate "$fixtures/pictures/quadrants-bad-huffman.jpg" -o x.dat 2>"$work/err")
check "damaged JPEG: status 1" [ $? -eq 1 ]
check "damaged JPEG: corrupt" grep -qF "quadrants-bad-huffman.jpg: corrupt: Corrupt JPEG data: bad Huffman code" "$work/err"
check "damaged JPEG: nothing written" [ -z "$(ls -A "$work/jpeg")" ]
# A PNG whose deflate code leaves patterns unused: refused as libspng refuses it, however large.
mkdir "$work/png"
(cd "$work/png" && "$cli" generate "$fixtures/pictures/grey-unused-codes.png" -o x.dat 2>"$work/err")
check "damaged PNG: status 1" [ $? -eq 1 ]
check "damaged PNG: corrupt" grep -qF "grey-unused-codes.png: corrupt: IDAT chunk: IDAT stream error" "$work/err"
check "damaged PNG: nothing written" [ -z "$(ls -A "$work/png")" ]

# ---- Outputs compared through their links, even dangling ones: two names of one file are
# refused before anything is written.
mkdir "$work/alias"
ln -s x.dat "$work/alias/dangling"
(cd "$work/alias" && "$cli" generate --sample -q -o x.dat --listing dangling 2>"$work/err")
check "a dangling link to another output: status 2" [ $? -eq 2 ]
check "a dangling link to another output: named" grep -qF "both name" "$work/err"
check "a dangling link to another output: nothing written" [ ! -e "$work/alias/x.dat" ]

# ---- A batch never replaces one of its own pictures.
mkdir -p "$work/self/out"
cp "$fixtures/pictures/rgb.png" "$work/self/out/hero.dat"
"$cli" generate "$work/self/out/hero.dat" --out-dir "$work/self/out" -q 2>"$work/err"
check "batch input as output: status 2" [ $? -eq 2 ]
check "batch input as output: named" grep -qF "is the file being read" "$work/err"
check "batch input as output: picture kept" cmp -s "$work/self/out/hero.dat" "$fixtures/pictures/rgb.png"

# ---- Batch workers: a signal to the batch ends its workers before it ends itself, and a worker
# that dies is named with its picture, and the next batch removes the temporary it left.
mkdir -p "$work/many/in" "$work/many/out"
for i in $(seq 1 60); do cp "$fixtures/pictures/rgb.png" "$work/many/in/p$i.png"; done
if $strace_works; then
  strace -o /dev/null -e trace=wait4 -e inject=wait4:signal=TERM:when=1 \
    "$cli" generate "$work/many/in/"*.png --out-dir "$work/many/out" --jobs 2 -q 2>"$work/err"
  status=$?
  check "batch under SIGTERM: status 143 (got $status)" [ "$status" -eq 143 ]
  check "batch under SIGTERM: no worker outlives it" [ -z "$(pgrep -f -- "--out-dir $work/many/out")" ]
  count=$(ls "$work/many/out" | wc -l)
  sleep 0.3
  check "batch under SIGTERM: nothing written after it ended" [ "$(ls "$work/many/out" | wc -l)" -eq "$count" ]
  check "batch under SIGTERM: no temporary" [ -z "$(ls -A "$work/many/out" | grep '^\.')" ]

  # A worker replaces each picture's outputs as a single run does: a SIGTERM at any sync or
  # rename of a picture's four outputs ends the worker with every picture's outputs all as they
  # were or all new, the worker named with its picture, and no temporary.
  mkdir -p "$work/rounds/in"
  for i in 1 2 3; do
    head -c $((256 * 64)) /dev/urandom >"$work/rounds/tiles.dat"
    "$cli" decode "$work/rounds/tiles.dat" -x 16 -o "$work/rounds/in/r$i.png"
  done
  "$cli" generate "$work/rounds/in/"*.png --out-dir "$work/rounds/new" --listing --c-array --asm --jobs 1 -q
  for spec in "old fsync 1" "old fsync 4" "old rename,renameat,renameat2 1" "old rename,renameat,renameat2 4" \
      "old rename,renameat,renameat2 6" "none fsync 5" "none rename,renameat,renameat2 2"; do
    read -r start calls k <<<"$spec"
    rm -rf "$work/rounds/out"; mkdir "$work/rounds/out"
    if [ "$start" = old ]; then
      for i in 1 2 3; do for e in dat txt h inc; do echo old >"$work/rounds/out/r$i.$e"; done; done
    fi
    strace -f -o /dev/null -e trace="$calls" -e inject="$calls":signal=TERM:when="$k" \
      "$cli" generate "$work/rounds/in/"*.png --out-dir "$work/rounds/out" --listing --c-array --asm --jobs 1 -q 2>"$work/err"
    where="batch over $start, SIGTERM at ${calls%%,*} #$k"
    torn=""
    for i in 1 2 3; do
      new=0 old=0
      for e in dat txt h inc; do
        if cmp -s "$work/rounds/out/r$i.$e" "$work/rounds/new/r$i.$e"; then new=$((new + 1))
        elif [ "$start" = old ] && holds "$work/rounds/out/r$i.$e" old; then old=$((old + 1))
        elif [ "$start" = none ] && [ ! -e "$work/rounds/out/r$i.$e" ]; then old=$((old + 1)); fi
      done
      [ "$new" -eq 4 ] || [ "$old" -eq 4 ] || torn="$torn r$i($new new, $old as they were)"
    done
    check "$where: the worker named with its picture" grep -qF ".png: the conversion ended abnormally (Terminated)" "$work/err"
    check "$where: no picture half replaced:$torn" [ -z "$torn" ]
    check "$where: nothing left" [ -z "$(ls -A "$work/rounds/out" | grep '^\.')" ]
  done

  rm -f "$work/many/out/"*
  strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=1 \
    "$cli" generate "$work/many/in/p1.png" "$work/many/in/p2.png" --out-dir "$work/many/out" --jobs 1 -q 2>"$work/err"
  check "killed worker: status 1" [ $? -eq 1 ]
  check "killed worker: its picture named" grep -qF "$work/many/in/p1.png: the conversion ended abnormally (Killed)" "$work/err"
  "$cli" generate "$work/many/in/p3.png" --out-dir "$work/many/out" -q
  check "killed worker: the next batch removes its temporary" [ "$(ls -A "$work/many/out")" = p3.dat ]
fi

# ---- A worker holds a few descriptors: a batch of 200 pictures with four outputs each runs
# under a limit of 16 open files.
mkdir -p "$work/few/in"
for i in $(seq 1 200); do ln -s "$fixtures/pictures/rgb.png" "$work/few/in/p$i.png"; done
(ulimit -n 16 && "$cli" generate "$work/few/in/"*.png --out-dir "$work/few/out" --listing --c-array --asm -q 2>"$work/err")
check "200 pictures under ulimit -n 16: status 0 ($(head -c 200 "$work/err"))" [ $? -eq 0 ]
check "200 pictures under ulimit -n 16: every output" [ "$(ls "$work/few/out" | wc -l)" -eq 800 ]

# ---- With another user: a planted link in a shared sticky folder, and a file that can be
# written but not renamed over (its folder forbids new files), copied into whole.
if $as_root; then
  shared=$(mktemp -d /tmp/corvane-shared.XXXXXX)
  chmod 755 "$shared"
  mkdir "$shared/home" "$shared/tmp"
  chmod 1777 "$shared/tmp"
  echo important >"$shared/home/important"
  setpriv --reuid=65534 --regid=65534 --clear-groups ln -s ../home/important "$shared/tmp/out.dat"
  "$cli" generate --sample -q -o "$shared/tmp/out.dat" 2>"$work/err"
  check "planted link: status 1" [ $? -eq 1 ]
  check "planted link: refused" grep -qF "belongs to another user" "$work/err"
  check "planted link: its target kept" holds "$shared/home/important" important
  ln -s ../home/mine.dat "$shared/tmp/mine.dat"
  "$cli" generate --sample -q -o "$shared/tmp/mine.dat" 2>"$work/err"
  check "own link in a sticky folder is followed" cmp -s "$shared/home/mine.dat" "$work/sample.dat"

  # A SIGTERM held at the end of the copy: the file is the old one or the new one, never a mix.
  mkdir "$shared/closed"
  head -c 200000 /dev/zero | tr '\0' x >"$shared/closed/o.txt"
  chmod 666 "$shared/closed/o.txt"
  cp "$cli" "$shared/corvane-cli"
  chmod 755 "$shared/corvane-cli"
  if $strace_works; then
    as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups "$shared/corvane-cli" generate --sample -q --listing "$shared/closed/o.txt")
    # The last pwrite64 is the copy into the file, the others stage the bytes.
    strace -f -o "$work/pwrites" -e trace=pwrite64 "${as_nobody[@]}" 2>/dev/null
    last=$(grep -c pwrite64 "$work/pwrites")
    for spec in "fallocate 1" "pwrite64 $last" "ftruncate 1" "fsync 1"; do
      call=${spec% *}
      head -c 200000 /dev/zero | tr '\0' x >"$shared/closed/o.txt"
      (strace -f -o /dev/null -e trace=$call -e inject=$call:signal=TERM:when=${spec#* } \
        "${as_nobody[@]}"; true) 2>/dev/null
      if holds "$shared/closed/o.txt" xxxx; then
        check "copy under SIGTERM at $call: old whole" [ "$(stat -c %s "$shared/closed/o.txt")" -eq 200000 ]
      else
        check "copy under SIGTERM at $call: new whole" cmp -s "$shared/closed/o.txt" "$work/sample.txt"
      fi
    done
  fi
  rm -rf "$shared"
fi

finish
