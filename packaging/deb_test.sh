#!/usr/bin/env bash
# cpack -G DEB makes a package named tavu-converter with the install layout
# under /usr and the dependencies the program needs at run time; unpacked,
# its program starts.
set -euo pipefail
build=$1
here=$(dirname "$0")
source "$here/start_check.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)

[ "$(dpkg-deb -f "$deb" Package)" = tavu-converter ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n mencoder fonts-arphic-uming; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done

dpkg-deb -c "$deb" >"$scratch/list"
for f in ./usr/lib/tavu-converter/tavu-converter ./usr/lib/tavu-converter/Converter.ini \
         ./usr/lib/tavu-converter/help.doc \
         ./usr/share/applications/tavu-converter.desktop \
         ./usr/share/icons/hicolor/scalable/apps/tavu-converter.svg; do
  grep -qE " $f$" "$scratch/list" || fail "package lacks $f"
done
grep -qE " ./usr/lib/tavu-converter/mencoder.exe -> /usr/bin/mencoder$" "$scratch/list" ||
  fail "package lacks the link ./usr/lib/tavu-converter/mencoder.exe to the system encoder"
grep -qE " ./usr/bin/tavu-converter -> ../lib/tavu-converter/tavu-converter$" "$scratch/list" ||
  fail "package lacks the link ./usr/bin/tavu-converter"
if grep -vE " \./usr(/|$)| \./$" "$scratch/list"; then fail "files outside /usr"; fi

dpkg-deb -x "$deb" "$scratch/root"
grep -qxF 'Exec="/usr/bin/tavu-converter"' "$scratch/root/usr/share/applications/tavu-converter.desktop" ||
  fail "desktop entry does not start /usr/bin/tavu-converter"
start_check "$scratch/root/usr/bin/tavu-converter" "$scratch"
echo "package layout and dependencies as expected; unpacked program started"
