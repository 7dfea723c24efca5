#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it from the build folder, which
# holds a copy of confs/ (the program reads confs/ and writes savedata/ where it starts).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target orvantis

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display found: start this from a desktop session, or under xvfb-run" >&2
  exit 1
fi
cd build/default/app
# Without a camera on this machine the simulated ones stand in; ./orvantis --simulate asks
# for them anywhere.
if ! compgen -G "/dev/video*" >/dev/null && [[ " $* " != *" --simulate "* ]]; then
  echo "no camera found: starting with simulated cameras (--simulate)" >&2
  set -- --simulate "$@"
fi
exec ./orvantis "$@"
