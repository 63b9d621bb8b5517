#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh [BUILD_DIR] [cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
# ccache keys on paths relative to the checkout, so another clone reuses it.
export CCACHE_BASEDIR=$root
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALVORA_WERROR=ON "$@" >/dev/null
cmake --build "$dir"
