#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, once with AddressSanitizer
# and UndefinedBehaviorSanitizer.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/setup.sh"
jobs="$(nproc)"
run_tests() {
  # Widget tests use the offscreen platform; a virtual display serves what needs OpenGL.
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$1" --output-on-failure -j "$jobs"
}
"$top/scripts/build.sh" "$top/build"
run_tests "$top/build"
if [ "${VESK_SKIP_SANITIZE:-0}" != "1" ]; then
  VESK_BUILD_TYPE=Debug "$top/scripts/build.sh" "$top/build-asan" -DVESK_SANITIZE=ON
  # Leak checks stay off: two tests leak outside the program's own code (the system's video
  # capture back ends through libusb, and Qt's event objects when a failure is thrown
  # through a button's action). The suppressions (the D-Bus library's session-bus buffer)
  # serve a run with ASAN_OPTIONS=detect_leaks=1, such as the window under a real X server.
  ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1 run_tests "$top/build-asan"
fi
