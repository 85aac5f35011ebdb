#!/usr/bin/env bash
# Makes the Windows package from a Windows build: the program folder as a
# zip, and an installer made with makensis.
#
#   bash scripts/package-windows.sh [build folder]   (default: build-windows)
#
# Without a built program there, the Windows build runs first (the same
# stages as scripts/test-windows.sh, without the tests).
# Writes <build>/tavu-converter-<version>-win64.zip and
# <build>/tavu-converter-<version>-win64-setup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${1:-build-windows}")

if [ ! -f "$build/program/tavu-converter.exe" ]; then
  TAVU_WINDOWS_STAGES="install_tools build_sqlite build_qt start_wine build_windows" \
    TAVU_WINDOWS_TESTS=OFF TAVU_WINDOWS_BUILD="$build" bash scripts/test-windows.sh
fi

qt=$(bash scripts/build-qt-windows.sh --prefix)
mingw=x86_64-w64-mingw32
# Where the DLLs the program loads come from: Qt, then the compiler's
# runtime. What is found in neither is Windows' own.
search=("$qt/bin" "/usr/lib/gcc/$mingw/12-posix" "/usr/$mingw/lib")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="tavu-converter-$version-win64"
out="$build/package"
stage="$out/$name"
rm -rf "$out"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations"

"$mingw-strip" -o "$stage/tavu-converter.exe" "$build/program/tavu-converter.exe"
cp "$build/program/Converter.ini" "$build/program/help.doc" "$build/program/help.md" "$stage/"
"$mingw-strip" -o "$stage/platforms/qwindows.dll" "$qt/plugins/platforms/qwindows.dll"
"$mingw-strip" -o "$stage/styles/qwindowsvistastyle.dll" "$qt/plugins/styles/qwindowsvistastyle.dll"
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"

# Every DLL that the program and its plugins import, and theirs in turn.
pending=("$stage/tavu-converter.exe" "$stage/platforms/qwindows.dll"
  "$stage/styles/qwindowsvistastyle.dll")
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  while read -r dll; do
    [ -e "$stage/$dll" ] && continue
    for dir in "${search[@]}"; do
      if [ -f "$dir/$dll" ]; then
        "$mingw-strip" -o "$stage/$dll" "$dir/$dll"
        pending+=("$stage/$dll")
        break
      fi
    done
  done < <("$mingw-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

# Notepad on every Windows reads UTF-8 with a byte-order mark, CRLF lines.
{
  printf '\xef\xbb\xbf'
  sed -e "s/@VERSION@/$version/" -e 's/$/\r/' packaging/windows/README.txt
} >"$stage/README.txt"

rm -f "$build/$name.zip"
(cd "$out" && zip -qr9 "$build/$name.zip" "$name")

# The uninstaller removes exactly what was installed, deepest first.
file_list="$out/installed-files.nsh"
(
  cd "$stage"
  find . -type f | sed 's|^\./||' | sort | while read -r f; do
    printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
  done
  find . -mindepth 1 -type d | sed 's|^\./||' | sort -r | while read -r d; do
    printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
  done
) >"$file_list"
makensis -V2 -INPUTCHARSET UTF8 -DSTAGE="$stage" -DVERSION="$version" \
  -DOUTFILE="$build/$name-setup.exe" -DFILE_LIST="$file_list" \
  "$root/packaging/windows/installer.nsi"

echo "Windows package: $build/$name.zip"
echo "Windows installer: $build/$name-setup.exe"
