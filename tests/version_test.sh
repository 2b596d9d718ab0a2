#!/bin/sh
# One version everywhere: every program given prints the --version line made from the version
# in the top CMakeLists.txt, and the AppStream metainfo's newest release (the first listed)
# names that version.
# Usage: version_test.sh VERSION LINE METAINFO PROGRAM...
set -u
version=$1
line=$2
metainfo=$3
shift 3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for program in "$@"; do
  out=$("$program" --version) || fail "$program --version exited $?"
  [ "$out" = "$line" ] || fail "$program --version printed '$out', not '$line'"
done

release=$(sed -n 's/.*<release [^>]*version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$release" = "$version" ] || fail "the metainfo's newest release is '$release', not '$version'"

echo "$failures failed"
[ "$failures" -eq 0 ]
