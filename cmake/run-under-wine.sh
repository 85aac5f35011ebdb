#!/bin/sh
# Runs a Windows program under Wine: run-under-wine.sh WINE PROGRAM [ARGS...]
# Now and then a busy Wine ends a program before it has printed anything,
# with a failing status and no message (seen once in about twenty test runs,
# never twice in a row). Every program run this way prints before it can
# fail, so such a start is made again, at most twice; any other end, and any
# output, is the program's own and passes through as it is.
wine=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    break
  fi
  echo "run-under-wine: $1 ended with status $status before printing anything (start $attempt)" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
