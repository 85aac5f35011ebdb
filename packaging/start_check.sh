# Starts an installed program for two seconds, as a user would, with a home
# and a runtime folder of its own; it must still be running when stopped.
# Sourced by the install tests: start_check <command> <scratch folder>.
start_check() {
  local command=$1 scratch=$2 status=0
  mkdir -p "$scratch/home" "$scratch/run"
  chmod 700 "$scratch/run"
  if command -v xvfb-run >/dev/null; then
    env -u QT_QPA_PLATFORM HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" \
      xvfb-run -a timeout 2 "$command" >"$scratch/start.log" 2>&1 || status=$?
  else
    QT_QPA_PLATFORM=offscreen HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" \
      timeout 2 "$command" >"$scratch/start.log" 2>&1 || status=$?
  fi
  if [ "$status" -ne 124 ]; then
    echo "FAIL: $command ended with status $status before it was stopped:"
    cat "$scratch/start.log"
    return 1
  fi
}

fail() { echo "FAIL: $*"; exit 1; }
