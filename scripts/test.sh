#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# A locale with a decimal comma, so that the test of reading the encoder's
# numbers whatever the locale runs instead of skipping.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
bash scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
