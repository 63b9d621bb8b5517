#!/usr/bin/env bash
# Every fuzz target for a short bounded time (FUZZ_SECONDS, default 15 s each).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-15}"
