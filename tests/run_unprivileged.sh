#!/bin/sh
# Runs a test program as the unprivileged user nobody when started as root, so that file
# permissions apply to it; as any other user it runs unchanged. The program is copied to a
# fresh folder first, as nobody may not reach the build tree (a checkout under /root).
# Usage: run_unprivileged.sh PROGRAM [ARGUMENTS...]
set -eu
if [ "$(id -u)" != 0 ]; then
    exec "$@"
fi
program=$1
shift
dir=$(mktemp -d /tmp/corvane-unprivileged.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cp "$program" "$dir/"
chmod 755 "$dir" "$dir/$(basename "$program")"
setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME=/tmp TMPDIR=/tmp XDG_RUNTIME_DIR= "$dir/$(basename "$program")" "$@"
