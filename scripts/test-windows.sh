#!/usr/bin/env bash
# Cross-builds for Windows with mingw-w64 into build-windows/ and runs the
# tests there under Wine. Safe to run again: the Windows builds of SQLite and
# GoogleTest and the Wine prefix are kept under
# ${XDG_CACHE_HOME:-~/.cache}/tavu-converter/windows/.
#
# Each stage is a function; the stages run in the order of the list at the
# end, so a later stage is one function and one entry more.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tavu-converter/windows"
deps="$cache/deps"
build="${TAVU_WINDOWS_BUILD:-$root/build-windows}"
sqlite_version=3.40.1
sqlite_dir="$cache/sqlite-$sqlite_version"
jobs=$(nproc)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

install_tools() {
  local packages=(g++-mingw-w64-x86-64-posix wine wine64 locales tcl dpkg-dev googletest cmake
    librsvg2-bin icoutils nsis zip xvfb xauth xdotool qt6-translations-l10n sqlite3 ffmpeg mencoder
    fonts-noto-cjk)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
  fi
  # Wine's code pages follow the Linux locale: Chinese names need this one.
  if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  fi
}

# A deb-src entry for the archive that apt already uses, so that Debian's
# own SQLite source can be fetched.
enable_sources() {
  if grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local list=/etc/apt/sources.list.d/tavu-deb-src
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list.sources" >/dev/null
  else
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "$list.list" >/dev/null
  fi
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
}

# SQLite's amalgamation, made from Debian's source package.
build_sqlite() {
  [ -f "$sqlite_dir/sqlite3.c" ] && return
  enable_sources
  local work
  work=$(mktemp -d)
  (
    cd "$work"
    apt-get source --download-only -qq "sqlite3=$sqlite_version*" >/dev/null 2>&1 ||
      apt-get source --download-only -qq sqlite3 >/dev/null
    tar xf sqlite3_*.orig.tar.*
    cd "$(find . -maxdepth 1 -mindepth 1 -type d | head -1)"
    ./configure >/dev/null
    make -j"$jobs" sqlite3.c >/dev/null
    mkdir -p "$sqlite_dir.new"
    cp sqlite3.c sqlite3.h "$sqlite_dir.new/"
  )
  rm -rf "$sqlite_dir" && mv "$sqlite_dir.new" "$sqlite_dir"
  rm -rf "$work"
}

# GoogleTest from Debian's source, built with the cross compiler.
build_googletest() {
  [ -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ] && return
  local work
  work=$(mktemp -d)
  cmake -S /usr/src/googletest -B "$work" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=OFF \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work" -j"$jobs" >/dev/null
  cmake --install "$work" >/dev/null
  rm -rf "$work"
}

# Wine in a prefix of its own, one server for the whole run, no dialogs.
start_wine() {
  export WINEPREFIX="$cache/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export LC_ALL=zh_CN.UTF-8 WINEARCH=win64
  # One run at a time uses the prefix; its server is this run's alone.
  mkdir -p "$cache"
  exec 9>"$cache/wine-prefix.lock"
  flock 9
  wineserver -k 2>/dev/null || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w
  fi
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true' EXIT
  # The first program starts Wine's own services, which keep its output open:
  # started here, they hold no test's output pipe.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

# Qt for Windows, built once per machine into the cache.
build_qt() {
  bash scripts/build-qt-windows.sh
  qt=$(bash scripts/build-qt-windows.sh --prefix)
  # Qt's DLLs, and the compiler's runtime DLLs they use, for every program
  # the build and the tests start under Wine. Qt finds its plugins from its
  # DLLs' folder (a QT_PLUGIN_PATH would not reach it: Wine hands no QT_
  # variable to a Windows program).
  local runtime=/usr/lib/gcc/x86_64-w64-mingw32/12-posix
  export WINEPATH="Z:$qt/bin;Z:$runtime;Z:/usr/x86_64-w64-mingw32/lib"
}

# TAVU_WINDOWS_TESTS=OFF builds the program alone (the package needs no tests).
build_windows() {
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQT_HOST_PATH=/usr \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
    -DTAVU_WINDOWS_DEPS="$deps;$qt" -DTAVU_SQLITE_AMALGAMATION="$sqlite_dir" \
    -DTAVU_BUILD_TESTS="${TAVU_WINDOWS_TESTS:-ON}" >/dev/null
  cmake --build "$build" -j"$jobs"
}

# Wine's desktop process comes with the first program that needs a window,
# keeps that program's standard handles and ends a second after the last
# one. Brought up by a test, it would hold the test's output open, and ctest
# would wait on it until the timeout: the keeper brings it up first, with
# output of no test's, and holds it until the tests are done.
with_desktop_held() {
  local status=0 ready="" input pid
  coproc keeper { exec wine "$build/tests/desktop_keeper.exe" 2>/dev/null; }
  input=${keeper[1]} pid=$keeper_PID
  read -r -t 60 ready <&"${keeper[0]}" || true
  if [ "${ready%$'\r'}" != ready ]; then
    echo "Wine's desktop could not be held (tests/desktop_keeper.exe)" >&2
    status=1
  else
    "$@" || status=$?
  fi
  exec {input}>&-
  wait "$pid" || true
  return "$status"
}

run_ctest() {
  (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300 "$@")
}

# Every test but the windows' (label "ui"), which are a stage of their own.
test_engine() {
  with_desktop_held run_ctest -LE ui
}

test_windows_ui() {
  with_desktop_held run_ctest -L ui
}

# The package from this build, and the packaged program under Wine on Xvfb,
# one start at a time: the single-instance marker is machine-wide.
package_windows() {
  bash scripts/package-windows.sh "$build"
}

test_program() {
  bash tests/ui/windows_program_test.sh "$build"/package/tavu-converter-*-win64 \
    "$build/tests/fake_encoder.exe" "$build/tests/relay/mencoder.exe"
}

stages=(${TAVU_WINDOWS_STAGES:-install_tools build_sqlite build_googletest build_qt start_wine build_windows test_engine test_windows_ui package_windows test_program})
for stage in "${stages[@]}"; do
  "$stage"
done
