#!/usr/bin/env bash
# cmake --install into a fresh prefix gives the layout the desktop expects,
# and the installed command starts the program.
set -euo pipefail
build=$1
here=$(dirname "$0")
source "$here/start_check.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix with space"

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || {
  cat "$scratch/install.log"; fail "cmake --install"; }

folder="$prefix/lib/tavu-converter"
for f in tavu-converter Converter.ini help.doc mencoder.exe; do
  [ -f "$folder/$f" ] || fail "missing $folder/$f"
done
[ -x "$folder/tavu-converter" ] && [ -x "$folder/mencoder.exe" ] || fail "not executable"
[ "$(readlink "$folder/mencoder.exe")" = "$(command -v mencoder)" ] ||
  fail "mencoder.exe does not lead to the system encoder"
cmp -s "$folder/Converter.ini" "$here/../data/Converter.ini" || fail "Converter.ini differs from the shipped one"

[ -L "$prefix/bin/tavu-converter" ] || fail "bin/tavu-converter is not a link"
[ "$(readlink "$prefix/bin/tavu-converter")" = ../lib/tavu-converter/tavu-converter ] ||
  fail "bin/tavu-converter is not a relative link"
[ "$(readlink -f "$prefix/bin/tavu-converter")" = "$(readlink -f "$folder/tavu-converter")" ] ||
  fail "bin/tavu-converter does not reach the program"

desktop="$prefix/share/applications/tavu-converter.desktop"
[ -f "$desktop" ] || fail "missing $desktop"
grep -qxF "Exec=\"$prefix/bin/tavu-converter\"" "$desktop" || fail "Exec line: $(grep ^Exec "$desktop")"
grep -qx "Icon=tavu-converter" "$desktop" || fail "no Icon line"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
[ -f "$prefix/share/icons/hicolor/scalable/apps/tavu-converter.svg" ] || fail "missing icon"

start_check "$prefix/bin/tavu-converter" "$scratch"
echo "installed program started and ran until stopped"
