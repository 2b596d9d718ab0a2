#!/bin/sh
# Runs a test command as an unprivileged user when started as root, as it is otherwise.
if [ "$(id -u)" = 0 ]; then
    exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
fi
exec "$@"
