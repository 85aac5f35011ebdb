#!/usr/bin/env bash
# Takes the README's Windows screenshots: the packaged program under Wine and
# Xvfb, three generated videos added through the job dialog and the queue
# started, with the real encoder behind the relay mencoder.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${TAVU_WINDOWS_BUILD:-$root/build-windows}"
relay="$build/tests/relay/mencoder.exe"
if [ -z "${INSIDE_XVFB:-}" ]; then
  # The screenshots' tool (import); the rest comes with the Windows tests.
  dpkg-query -W -f='${Status}' imagemagick 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive ${SUDO:-$([ "$(id -u)" -eq 0 ] || echo sudo)} apt-get install -y -qq imagemagick
  bash scripts/package-windows.sh "$build"
  [ -f "$relay" ] || { echo "No relay encoder: run bash scripts/test-windows.sh first" >&2; exit 1; }
fi

if [ -z "${INSIDE_XVFB:-}" ]; then
  # The Wine prefix of the Windows tests, one user at a time.
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/tavu-converter/windows"
  export WINEPREFIX="$cache/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export LC_ALL=zh_CN.UTF-8 WINEARCH=win64
  exec 9>"$cache/wine-prefix.lock"
  flock 9
  wineserver -k 2>/dev/null || true
  wineserver -p >/dev/null 2>&1 </dev/null
  wine wineboot >/dev/null 2>&1 </dev/null
  trap 'wineserver -k 2>/dev/null || true' EXIT
  INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1024x700x24" bash "$0"
  exit
fi

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r "$build"/package/tavu-converter-*-win64 "$work/program"
cp "$relay" "$work/program/mencoder.exe"
mkdir -p "$work/videos" "$work/out"
OUT=$(winepath -w "$work/out") perl -pi -e 's/^TargetFile=.*?\r$/TargetFile=$ENV{OUT}\r/' \
  "$work/program/Converter.ini"
for n in trip party graduation; do
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=240 \
    -f lavfi -i sine=frequency=440:duration=240 -c:v mpeg1video -b:v 2M -c:a mp2 "$work/videos/$n.mpg"
done

# The prefix is the tests' own: a job list left there by a test goes.
rm -f "$WINEPREFIX/drive_c/users/$(whoami)/AppData/Local/tavu-converter/jobs.sqlite"
(cd "$work" && exec wine "$work/program/tavu-converter.exe" >/dev/null 2>&1) &
window() {
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "no window $1" >&2
  exit 1
}
click() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
  sleep "${4:-0.7}"
}
main=$(window "TAVU DEZO MP4 转换工具")
add() {
  click "$main" 96 396 1 # 增加转换文件
  dialog=$(window "转换参数 - 增加新任务")
  click "$dialog" 519 72 1 # the source chooser
  window "源文件" >/dev/null
  xdotool type --delay 30 "$(winepath -w "$1")"
  sleep 1
  for _ in 1 2 3; do
    xdotool search --onlyvisible --name "^源文件\$" >/dev/null 2>&1 || break
    xdotool key Return
    sleep 1
  done
  [ "${2:-}" = shot ] && import -window "$dialog" "$root/docs/windows-job-dialog.png"
  click "$dialog" 112 242 # 保存
}
add "$work/videos/trip.mpg"
add "$work/videos/party.mpg"
add "$work/videos/graduation.mpg" shot
click "$dialog" 456 242 # 关闭
# Narrow the two path columns by their header edges, as a person would, so
# that progress and status show.
drag() {
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove $((X + $1)) $((Y + 12)) mousedown 1 mousemove $((X + $2)) $((Y + 12)) \
    sleep 0.3 mouseup 1
  sleep 0.5
}
drag 478 220
drag 578 370
click "$main" 408 396 6 # 开始转换文件
import -window "$main" "$root/docs/windows-main-window.png"
echo "Screenshots written to docs/."
