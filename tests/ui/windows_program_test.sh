#!/usr/bin/env bash
# The Windows program from its package folder, under Wine on a real X
# server, used through real clicks and keys:
#   - it starts and shows its main window;
#   - a second start says "程序已经运行" and leaves the first one alone;
#   - a job added through the dialog and run with the stand-in encoder ends
#     "已完成", and the close saves the settings;
#   - without Converter.ini the damage box shows and the program exits 0;
#   - one conversion end to end with the real Linux encoder behind a relay
#     mencoder.exe.
#
#   bash windows_program_test.sh <package folder> <stand-in encoder .exe> <relay .exe>
#
# Runs in the Wine prefix the caller set up (WINEPREFIX), on an X server of
# its own; the last line says how many checks passed and failed.
set -euo pipefail
package=$(realpath "$1")
fake_encoder=$(realpath "$2")
relay=$(realpath "$3")
title="TAVU DEZO MP4 转换工具"
store="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Local/tavu-converter/jobs.sqlite"

work=$(mktemp -d)
pids=()
xserver=""
# Ends what an earlier check left running, so the next start is the only one.
end_all() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  end_all
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
passed=0 failures=0
check() { # name, then the command that must succeed
  local name=$1
  shift
  if "$@"; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    failures=$((failures + 1))
  fi
}

# The server picks a free display number itself and writes it once it is
# ready, so that runs beside this one never meet on one display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xserver=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start"
  echo "0 passed, 1 failed"
  exit 1
fi
export DISPLAY=":$(head -1 "$work/display")"
# Wine's desktop draws on the display it started with: one left by an
# earlier stage (without a display) goes with its server, and the next
# program brings up one on this display.
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p >/dev/null 2>&1
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

# A program folder as the package lays it out, with `encoder` as
# mencoder.exe and the target folder remembered in Converter.ini.
lay_out() {
  rm -rf "$work/program" "$work/out"
  cp -r "$package" "$work/program"
  mkdir -p "$work/out"
  [ -n "${1:-}" ] && cp "$1" "$work/program/mencoder.exe"
  local out
  out=$(winepath -w "$work/out")
  # An ASCII path, so the GBK file takes it byte for byte.
  OUT="$out" perl -pi -e 's/^TargetFile=.*?\r$/TargetFile=$ENV{OUT}\r/' "$work/program/Converter.ini"
  rm -f "$store"
}

start() {
  (cd "$work" && exec wine "$work/program/tavu-converter.exe" >>"$work/wine.log" 2>&1) &
  pid=$!
  pids+=("$pid")
}

# The first visible window whose name is exactly $1, within $2 seconds.
window() {
  local id
  for _ in $(seq $((${2:-20} * 10))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds for process $1 to end; its status in `status`.
ended() {
  for _ in $(seq $(($2 * 10))); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1" && status=0 || status=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

ends_normally() { ended "$1" "$2" && [ "$status" -eq 0 ]; }
shows() { window "$@" >/dev/null; }

click() { # window, x, y inside it
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
  sleep 0.5
}

# Through the main window's 增加转换文件, the dialog's source chooser, 保存
# and 关闭, as a person adds a job.
add_job() { # main window, source path (Windows form)
  click "$1" 96 396
  local dialog
  dialog=$(window "转换参数 - 增加新任务") || return 1
  click "$dialog" 519 72
  window "源文件" >/dev/null || return 1
  xdotool type --delay 30 "$2"
  sleep 1
  # The name field's completer may take the first Return for itself.
  for _ in 1 2 3; do
    xdotool search --onlyvisible --name "^源文件\$" >/dev/null 2>&1 || break
    xdotool key Return
    sleep 1
  done
  click "$dialog" 112 242
  click "$dialog" 456 242
}

job_status() {
  sqlite3 "$store" "SELECT status FROM jobs ORDER BY id LIMIT 1" 2>/dev/null
}

# Runs one job with `encoder` from start to close; the job's outcome is left
# in the store and the target folder.
convert_one() { # encoder, clip, seconds allowed
  lay_out "$1"
  cp "$2" "$work/clip.mpg"
  start
  local main first=$pid
  main=$(window "$title") || return 1
  add_job "$main" "$(winepath -w "$work/clip.mpg")" || return 1
  click "$main" 408 396 # 开始转换文件
  for _ in $(seq $(($3 * 10))); do
    compgen -G "$work/out/*.avi" >/dev/null && ! compgen -G "$work/out/*.part" >/dev/null && break
    sleep 0.1
  done
  sleep 1
  click "$main" 720 396 # 关闭
  ended "$first" 20 && [ "$status" -eq 0 ]
}

ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:duration=3 -c:v mpeg1video -c:a mp2 "$work/source.mpg"

# Start, main window, second instance.
lay_out "$fake_encoder"
begin=$(date +%s%N)
start
first=$pid
check "the program starts and shows its main window" shows "$title" 30
echo "     main window after $((($(date +%s%N) - begin) / 1000000)) ms"
start
second=$pid
box=$(window "警告" 30) || box=""
check "a second start says the program already runs" test -n "$box"
if [ -n "$box" ]; then
  xdotool windowfocus --sync "$box" key --clearmodifiers Return
fi
check "the second start ends with status 0" ends_normally "$second" 10
check "the first start still runs" kill -0 "$first"
main=$(window "$title")
click "$main" 720 396
check "the close ends the program with status 0" ends_normally "$first" 20

# A job with the stand-in encoder; the close saves the settings.
check "a job added and run with the stand-in encoder ends the program normally" \
  convert_one "$fake_encoder" "$work/source.mpg" 60
check "the job ends 已完成" test "$(job_status)" = "已完成"
source_folder=$(winepath -w "$work")
check "the close saved the source folder in Converter.ini" \
  grep -qaF "SounceFile=${source_folder}" "$work/program/Converter.ini"

# Without Converter.ini.
end_all
lay_out "$fake_encoder"
rm "$work/program/Converter.ini"
start
damaged=$pid
box=$(window "$title" 30) || box=""
check "without Converter.ini a box shows" test -n "$box"
check "the program waits for the box to be answered" kill -0 "$damaged"
[ -n "$box" ] && xdotool windowfocus --sync "$box" key --clearmodifiers Return
check "then it exits with status 0" ends_normally "$damaged" 20
check "and wrote no Converter.ini" test ! -e "$work/program/Converter.ini"

# The real encoder, end to end.
end_all
begin=$(date +%s%N)
check "a conversion with the real encoder behind the relay" \
  convert_one "$relay" "$work/source.mpg" 120
echo "     start to close in $((($(date +%s%N) - begin) / 1000000)) ms"
check "that job ends 已完成" test "$(job_status)" = "已完成"
avi=$(compgen -G "$work/out/*.avi" | head -1) || avi=""
streams=$([ -z "$avi" ] || ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$avi" | sort | tr '\n' ' ')
check "its AVI has picture and sound" test "$streams" = "audio video "
length=$([ -z "$avi" ] || ffprobe -v error -show_entries format=duration -of csv=p=0 "$avi")
check "its AVI is the whole clip (${length:-none} s)" \
  awk -v d="${length:-0}" 'BEGIN { exit !(d > 2.7 && d < 3.3) }'

if [ "$failures" -gt 0 ]; then
  echo "Wine's output:"
  tail -20 "$work/wine.log"
fi
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
