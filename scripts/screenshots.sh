#!/usr/bin/env bash
# Takes the README's screenshots from the real program under Xvfb with a
# window manager (openbox), in the fonts the installation brings: three
# generated videos are added through the job dialog and the queue is started.
# Each shot holds the window with its frame and title.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
for p in imagemagick openbox x11-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive ${SUDO:-$([ "$(id -u)" -eq 0 ] || echo sudo)} apt-get install -y -qq "$p"
done
bash scripts/build.sh

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r build/program "$work/program"
mkdir -p "$work/videos" "$work/out" "$work/runtime" "$work/config" "$work/data"
chmod 700 "$work/runtime"
python3 - "$work" <<'PY'
import sys
p = sys.argv[1] + "/program/Converter.ini"
s = open(p, "rb").read().replace(b"TargetFile=\r\n", ("TargetFile=" + sys.argv[1] + "/out\r\n").encode())
open(p, "wb").write(s)
PY
for n in 周末旅行 生日聚会 毕业典礼; do
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=240 \
    -f lavfi -i sine=frequency=440:duration=240 -c:v mpeg1video -b:v 2M -c:a mp2 "$work/videos/$n.mpg"
done

# A display of our own: other X servers may run beside this one.
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x640x24 >/dev/null 2>&1 &
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
openbox >/dev/null 2>&1 &
sleep 1
"$work/program/tavu-converter" >/dev/null 2>&1 &
for _ in $(seq 50); do xdotool search --name "TAVU DEZO" >/dev/null 2>&1 && break; sleep 0.2; done
sleep 1
# Where a window's inside lies on the screen (xdotool counts a window
# manager's frame twice).
place() {
  eval "$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\)/X=\1/p;
    s/.*Absolute upper-left Y: *\(-*[0-9]*\)/Y=\1/p; s/.*Width: *\([0-9]*\)/WIDTH=\1/p;
    s/.*Height: *\([0-9]*\)/HEIGHT=\1/p')"
}
main=$(xdotool search --name "TAVU DEZO" | head -1)
place "$main"
MX=$X MY=$Y

# The window with its frame, as the window manager draws it.
shot() {
  local window=$1 file=$2 x y w h left right top bottom
  place "$window"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
  local extents=""
  for _ in $(seq 20); do
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS |
      sed -n 's/.*= \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)/\1 \2 \3 \4/p')
    [ -n "$extents" ] && break
    sleep 0.2
  done
  read -r left right top bottom <<<"${extents:-0 0 0 0}"
  import -window root "$work/root.png"
  convert "$work/root.png" -crop $((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top)) \
    +repage "$file"
}
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-0.7}"; }
add() {
  click $((MX + 96)) $((MY + 396)) 1 # 增加转换文件
  local dialog
  dialog=$(xdotool search --name "转换参数" | head -1)
  place "$dialog"
  DX=$X DY=$Y
  click $((DX + 519)) $((DY + 72)) 1 # the source chooser
  xdotool type --delay 150 "$1"
  xdotool key Return
  sleep 1
  [ "${2:-}" = shot ] && shot "$dialog" "$root/docs/job-dialog.png"
  click $((DX + 112)) $((DY + 242)) # 保存
}
add "$work/videos/周末旅行.mpg"
add "$work/videos/生日聚会.mpg"
add "$work/videos/毕业典礼.mpg" shot
click $((DX + 456)) $((DY + 242)) # 关闭
click $((MX + 408)) $((MY + 396)) 6 # 开始转换文件
shot "$main" "$root/docs/main-window.png"
echo "Screenshots written to docs/."
