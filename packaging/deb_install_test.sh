#!/usr/bin/env bash
# The Debian package installs with apt into a fresh Debian root from the
# archive that apt uses here: its dependencies resolve, the Chinese Qt texts
# come with them, and the installed program starts there under Xvfb.
# The root's base (made with mmdebstrap) and the downloaded packages are kept
# under ${XDG_CACHE_HOME:-~/.cache}/tavu-converter/debian-root/; each run
# unpacks the base afresh. Needs root.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(dirname "$0")
source "$here/start_check.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root"; exit 0; }
command -v mmdebstrap >/dev/null || fail "mmdebstrap is needed (scripts/install-deps.sh)"

cache="${XDG_CACHE_HOME:-$HOME/.cache}/tavu-converter/debian-root"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
base="$cache/$suite-base.tar"
mkdir -p "$cache/archives/partial"
# Runs from other work trees share the cache: one makes the base at a time,
# and each installs from its own copy of the downloaded packages (apt locks
# its folder).
exec 9>"$cache/lock"
flock 9
if [ ! -s "$base" ]; then
  # The same archive as apt's here; without a sources file, Debian's own.
  mirror=()
  for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    if [ -s "$f" ]; then mirror=("$f"); break; fi
  done
  mmdebstrap --quiet --variant=apt --format=tar --include=xvfb,xauth "$suite" "$base.new" \
    "${mirror[@]}" ||
    fail "mmdebstrap"
  mv "$base.new" "$base"
fi
flock -u 9

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
root="$scratch/root"
mkdir "$root"
tar -C "$root" -xf "$base"
cp "$deb" "$root/tmp/tavu-converter.deb"
find "$cache/archives" -maxdepth 1 -name '*.deb' -exec cp -l -t "$root/var/cache/apt/archives/" {} + 2>/dev/null ||
  find "$cache/archives" -maxdepth 1 -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} +
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# The mounts live in a mount namespace of their own and end with it, so the
# removal of the scratch folder never reaches the machine's /dev.
unshare --mount --propagation private --fork env ROOT="$root" bash -euo pipefail -c '
  mount -t proc proc "$ROOT/proc"
  mount --rbind /dev "$ROOT/dev"
  in_root() { chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
  in_root apt-get -qq update
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/tavu-converter.deb \
    >"$ROOT/tmp/install.log" 2>&1 || { cat "$ROOT/tmp/install.log"; exit 3; }
  in_root dpkg-query -W -f="\${Status}\n" tavu-converter qt6-translations-l10n mencoder
  mkdir -p "$ROOT/tmp/home" "$ROOT/tmp/run"
  chmod 700 "$ROOT/tmp/run"
  status=0
  in_root env HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/run xvfb-run -a timeout 3 /usr/bin/tavu-converter \
    >"$ROOT/tmp/start.log" 2>&1 || status=$?
  if [ "$status" -ne 124 ]; then
    echo "FAIL: the installed program ended with status $status before it was stopped:"
    cat "$ROOT/tmp/start.log"
    exit 4
  fi
' >"$scratch/root.log" 2>&1 || { cat "$scratch/root.log"; fail "install in a fresh root"; }
cat "$scratch/root.log"
flock 9
find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$cache/archives/" {} +
flock -u 9
grep -c "install ok installed" "$scratch/root.log" | grep -qx 3 || fail "packages not all installed"
[ -f "$root/usr/share/qt6/translations/qtbase_zh_CN.qm" ] || fail "no Chinese Qt texts in the root"
[ "$(readlink "$root/usr/lib/tavu-converter/mencoder.exe")" = /usr/bin/mencoder ] ||
  fail "mencoder.exe does not lead to the system encoder"
[ -x "$root/usr/bin/mencoder" ] || fail "the system encoder is not installed"
echo "package installed with apt in a fresh root; its program started there"
