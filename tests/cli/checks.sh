# Sourced by the command-line test scripts: each check counted, and the summary they end with.
failures=0
passes=0

check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name" >&2; failures=$((failures + 1)); fi
}
# The last line of a script: prints the counts and fails when any check did.
finish() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
