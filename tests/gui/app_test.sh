#!/bin/sh
# The corvane executable before any window: its version line, the plain message and status 1
# where there is no display, and status 2 for an argument it does not take.
# Usage: app_test.sh PATH_TO_CORVANE
set -u
corvane=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$("$corvane" --version) || fail "--version exited $?"
# The version itself is the version test's; here, the line's form.
case $out in "Corvane Version "*" ("*")") ;; *) fail "--version printed '$out'" ;; esac

err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$corvane" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "without a display the status was $status, not 1"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "without a display it said more than one line: $err"
case $err in *"no display"*) ;; *) fail "without a display it said: $err" ;; esac

# A display that is named but not there (a stale DISPLAY): the same, not Qt's abort.
err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97 "$corvane" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "with an unreachable display the status was $status, not 1"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "with an unreachable display it said more than one line: $err"
case $err in "corvane: cannot open the display ':97'"*) ;; *) fail "with an unreachable display it said: $err" ;; esac

QT_QPA_PLATFORM=offscreen "$corvane" --bogus >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "an unknown argument gave status $status, not 2"

QT_QPA_PLATFORM=offscreen "$corvane" one.png two.png >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "two pictures gave status $status, not 2"

# Arguments are checked before the display: the same status 2 without one, or with one that
# cannot be reached.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$corvane" one.png two.png >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "two pictures without a display gave status $status, not 2"
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97 "$corvane" one.png two.png >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "two pictures with an unreachable display gave status $status, not 2"
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$corvane" --bogus 2>&1 >/dev/null)
status=$?
[ "$status" -eq 2 ] || fail "an unknown option without a display gave status $status, not 2"
case $err in "corvane: unexpected argument '--bogus'"*) ;; *) fail "an unknown option said: $err" ;; esac

echo "$((8 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
