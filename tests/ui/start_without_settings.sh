#!/usr/bin/env bash
# Starts the built program under Xvfb from a program folder without
# Converter.ini, waits two seconds, answers the damage box with a key press
# and expects the program to end with status 0.
set -euo pipefail
program=$1
if [ -z "${INSIDE_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null ||
    { echo "xvfb-run and xdotool are needed (scripts/install-deps.sh)"; exit 1; }
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$program"
fi

work=$(mktemp -d)
pid=""
# Every way out, a failed command under set -e included, ends the program.
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/program" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/program/"
cp "$(dirname "$program")/mencoder.exe" "$work/program/"
export XDG_RUNTIME_DIR="$work/runtime"

"$work/program/$(basename "$program")" &
pid=$!
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" && status=0 || status=$?
  echo "the program ended before the box was answered (status $status)"
  exit 1
fi
box=$(xdotool search --onlyvisible --name "^TAVU DEZO MP4 转换工具$" | head -1)
[ -n "$box" ] || { echo "no box on the screen"; exit 1; }
xdotool windowfocus --sync "$box"
xdotool key --clearmodifiers Return
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the program still runs after the box was answered"
  exit 1
fi
wait "$pid" && status=0 || status=$?
echo "exit status $status"
[ "$status" -eq 0 ]
