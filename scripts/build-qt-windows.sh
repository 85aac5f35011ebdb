#!/usr/bin/env bash
# Cross-builds Qt for Windows (64-bit, mingw-w64 -posix compilers) from
# Debian's own qt6-base source, into a cache folder outside the repository.
# Does nothing when that cache is already complete.
#
#   bash scripts/build-qt-windows.sh          # build (or reuse) the cache
#   bash scripts/build-qt-windows.sh --prefix # print the install folder only
#
# JOBS=N sets the parallel jobs (default: the cores, at most 10).
set -euo pipefail

qt_version=6.4.2
# Only what the program uses, plus Test for the UI tests. Bundled third-party
# libraries so the DLLs need nothing from the system. Tablet events are off:
# Debian's source lacks the wintab header. OpenGL stays on because the
# Windows platform plugin does not compile without it.
qt_options=(
  -DBUILD_SHARED_LIBS=ON
  -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_gui=ON
  -DFEATURE_widgets=ON
  -DFEATURE_testlib=ON
  -DFEATURE_opengl=ON
  -DFEATURE_tabletevent=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_network=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_freetype=ON
  -DFEATURE_harfbuzz=ON
)

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/tavu-converter"
key="$(printf '%s\n' "$qt_version" "${qt_options[@]}" | sha256sum | cut -c1-12)"
prefix="$cache_root/qt-$qt_version-win64-$key"

if [ "${1:-}" = "--prefix" ]; then
  echo "$prefix"
  exit 0
fi

if [ -f "$prefix/.complete" ]; then
  echo "Qt $qt_version for Windows is ready in $prefix"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The compilers and the tools to fetch a Debian source package.
need=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix dpkg-dev
  qt6-base-dev qt6-base-dev-tools ninja-build cmake)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# apt-get source needs a deb-src entry for the archive apt already uses.
src_list=/etc/apt/sources.list.d/tavu-converter-src.sources
if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding a deb-src entry ($src_list)"
  $sudo tee "$src_list" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  need_update=1
fi
if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
fi

cores="$(nproc)"
jobs="${JOBS:-$((cores < 10 ? cores : 10))}"
# Measured: about 6,200 CPU-seconds for the whole build.
echo "Building Qt $qt_version for Windows with $jobs jobs on $cores cores:"
echo "  expect about $((6200 / jobs / 60 + 2)) minutes (6,200 CPU-seconds)."

work="$cache_root/work-$qt_version-$key"
mkdir -p "$work"
cd "$work"
if [ ! -d "qt6-base-$qt_version" ]; then
  echo "[1/4] Fetching Debian's qt6-base $qt_version source"
  rm -rf ./qt6-base-*
  apt-get source -qq qt6-base >fetch.log 2>&1 || { cat fetch.log; exit 1; }
  src_dir="$(find . -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -1)"
  [ -n "$src_dir" ] || { echo "qt6-base $qt_version source not found" >&2; exit 1; }
  mv "$src_dir" "qt6-base-$qt_version"
else
  echo "[1/4] Source already fetched"
fi

cat >toolchain.cmake <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

echo "[2/4] Configuring (log: $work/configure.log)"
rm -rf build
if ! cmake -G Ninja -S "qt6-base-$qt_version" -B build \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  "${qt_options[@]}" >configure.log 2>&1; then
  tail -40 configure.log
  echo "Qt configure failed; see $work/configure.log" >&2
  exit 1
fi

echo "[3/4] Compiling (log: $work/build.log)"
TIMEFORMAT='  compiled in %0R s (CPU: %0U s user, %0S s system)'
if ! time nice -n 5 cmake --build build --parallel "$jobs" >build.log 2>&1; then
  grep -m 20 -B2 -A8 'error' build.log || tail -40 build.log
  echo "Qt build failed; see $work/build.log" >&2
  exit 1
fi

echo "[4/4] Installing into $prefix"
rm -rf "$prefix"
cmake --install build >install.log 2>&1
touch "$prefix/.complete"
# The sources and objects are not needed any more.
cd "$cache_root" && rm -rf "$work"
echo "Qt $qt_version for Windows is ready in $prefix"
