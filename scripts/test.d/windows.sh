#!/usr/bin/env bash
# Windows build: cross-builds calvora-agent.exe and the unit tests with
# mingw-w64 into build-win/ and runs the Windows suite under Wine.
# First run: ~15 s to create the Wine prefix (build-win/wineprefix).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${CALVORA_WIN_BUILD:-$root/build-win}
wineserver=/usr/lib/wine/wineserver

bash "$root/scripts/build.sh" "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw.cmake"

export WINEPREFIX=$dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# One persistent server for the whole run: without it every test that reads
# a child's output waits ~3 s for the server to exit. It and the prefix's
# services start with stdio on /dev/null so that they hold no output pipe.
"$wineserver" -p </dev/null >/dev/null 2>&1
trap '"$wineserver" -k </dev/null >/dev/null 2>&1 || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1

ctest --test-dir "$dir" --output-on-failure --timeout 300
