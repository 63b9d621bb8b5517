#!/usr/bin/env bash
# npm packages of the page tests (tests/browser), from the lock file. The
# tests drive Debian's chromium: no tool may download a browser of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$root/tests/browser

if ! command -v npm >/dev/null; then
  # Debian's nodejs comes without npm; NodeSource's brings its own.
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends npm </dev/null
fi

major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$major" -lt 20 ]; then
  echo "setup: warning: node $major is older than playwright-core's minimum (20)" >&2
fi

if [ ! -d "$dir/node_modules/playwright-core" ]; then
  echo "setup: npm ci in tests/browser"
  (cd "$dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts)
fi
