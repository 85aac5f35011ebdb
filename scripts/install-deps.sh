#!/usr/bin/env bash
# Installs with apt only the packages that are missing; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libgl1-mesa-dev
  libgtest-dev libsqlite3-dev
  mencoder ffmpeg
  fonts-noto-cjk fonts-arphic-uming
  xvfb xauth xdg-utils xdotool dbus-daemon
  mmdebstrap locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
