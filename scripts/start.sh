#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its program
# folder. Without a display it starts it under Xvfb and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
program=build/program/tavu-converter
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the program under Xvfb (a virtual screen)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$program"
fi
exec "$program"
