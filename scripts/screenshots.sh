#!/usr/bin/env bash
# Takes the README's screenshots from the real program under Xvfb: three
# generated videos are added through the job dialog and the queue is started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
for p in imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive ${SUDO:-$([ "$(id -u)" -eq 0 ] || echo sudo)} apt-get install -y -qq "$p"
done
bash scripts/build.sh

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r build/program "$work/program"
mkdir -p "$work/videos" "$work/out" "$work/runtime"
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

export XDG_RUNTIME_DIR="$work/runtime" DISPLAY=:77
Xvfb :77 -screen 0 1024x640x24 >/dev/null 2>&1 &
sleep 1
"$work/program/tavu-converter" >/dev/null 2>&1 &
sleep 2
main=$(xdotool search --name "TAVU DEZO" | head -1)
eval "$(xdotool getwindowgeometry --shell "$main")"
MX=$X MY=$Y
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-0.7}"; }
add() {
  click $((MX + 96)) $((MY + 396)) 1 # 增加转换文件
  local dialog
  dialog=$(xdotool search --name "转换参数" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  DX=$X DY=$Y
  click $((DX + 519)) $((DY + 72)) 1 # the source chooser
  xdotool type --delay 150 "$1"
  xdotool key Return
  sleep 1
  if [ "${2:-}" = shot ]; then
    import -window root "$work/dialog.png"
    convert "$work/dialog.png" -crop 540x264+"$DX"+"$DY" +repage "$root/docs/job-dialog.png"
  fi
  click $((DX + 112)) $((DY + 242)) # 保存
}
add "$work/videos/周末旅行.mpg"
add "$work/videos/生日聚会.mpg"
add "$work/videos/毕业典礼.mpg" shot
click $((DX + 456)) $((DY + 242)) # 关闭
# Narrow the two path columns by their header edges, as a person would, so
# that progress and status show.
drag() { xdotool mousemove "$1" "$2" mousedown 1 mousemove "$3" "$2" sleep 0.3 mouseup 1; sleep 0.5; }
drag $((MX + 478)) $((MY + 12)) $((MX + 220))
drag $((MX + 578)) $((MY + 12)) $((MX + 370))
click $((MX + 408)) $((MY + 396)) 4 # 开始转换文件
import -window root "$work/main.png"
convert "$work/main.png" -crop 785x419+"$MX"+"$MY" +repage "$root/docs/main-window.png"
echo "Screenshots written to docs/."
