#!/usr/bin/env bash
# Sets up, builds and starts Kelvaro Ombrel on the simulated laptop (VESK_SIM_MACHINE names
# another profile folder). Without a display it runs under Xvfb.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$top/build/Kelvaro_Ombrel" "$@"
else
  echo "No display: starting under Xvfb (1920x1080)."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$top/build/Kelvaro_Ombrel" "$@"
fi
