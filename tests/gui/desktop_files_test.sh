#!/bin/sh
# The desktop entry (as the build makes it), the AppStream metainfo and the icons, as installed:
# both files pass their validators, and the hicolor theme gets every icon size and the scalable one.
# Usage: desktop_files_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$(desktop-file-validate "$build/res/org.example.Corvane.desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$out" ] || fail "desktop-file-validate said: $out"
appstreamcli validate --no-net "$src/res/org.example.Corvane.metainfo.xml" >/dev/null 2>&1 ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net "$src/res/org.example.Corvane.metainfo.xml" 2>&1)"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr --component Unspecified >/dev/null ||
  fail "cmake --install failed"
share="$stage/usr/share"
[ -f "$share/applications/org.example.Corvane.desktop" ] || fail "no desktop entry installed"
[ -f "$share/metainfo/org.example.Corvane.metainfo.xml" ] || fail "no metainfo installed"
for size in 16 22 24 32 48 64 128 256; do
  icon="$share/icons/hicolor/${size}x${size}/apps/org.example.Corvane.png"
  # Width and height from the PNG header, bytes 16 to 23.
  dims=$(od -An -tu1 -j16 -N8 "$icon" 2>/dev/null | tr -s ' ')
  side=" 0 0 $((size / 256)) $((size % 256))"
  [ "$dims" = "$side$side" ] || fail "icon $size: header says '$dims'"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/org.example.Corvane.svg" 2>/dev/null ||
  fail "no scalable icon installed"
grep -q '^Icon=org.example.Corvane$' "$share/applications/org.example.Corvane.desktop" ||
  fail "the desktop entry names another icon"

# The running window is matched to the entry by its class, which the program sets to its name.
grep -q '^StartupWMClass=corvane$' "$share/applications/org.example.Corvane.desktop" ||
  fail "the desktop entry names no StartupWMClass, or another one"

echo "$failures failed"
[ "$failures" -eq 0 ]
