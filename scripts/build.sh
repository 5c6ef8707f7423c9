#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [build-folder] [extra cmake arguments...]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$top/build}"
shift || true
# VESK_WERROR=1 (set by CI) makes every warning an error.
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${VESK_BUILD_TYPE:-RelWithDebInfo}" \
  -DVESK_WERROR="$([ "${VESK_WERROR:-0}" = 1 ] && echo ON || echo OFF)" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
