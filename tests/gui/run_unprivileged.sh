#!/bin/sh
# Runs a test program as the unprivileged user nobody when started as root, so that file
# permissions apply to it; as any other user it runs unchanged.
if [ "$(id -u)" = 0 ]; then
    exec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp XDG_RUNTIME_DIR= "$@"
fi
exec "$@"
