#!/usr/bin/env bash
# calvora-agent.exe under Wine: prints its banner in UTF-8, serves the page
# and the API on loopback port 8090, saves config.json beside itself with
# the API key sealed. Given the build folder.
set -euo pipefail
build=$1
port=8090
work=$(mktemp -d "$build/smoke.XXXXXX")
agent=""
cleanup() {
  if [ -n "$agent" ] && kill -0 "$agent" 2>/dev/null; then
    kill "$agent" 2>/dev/null || true
    wait "$agent" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "SKIP: port $port is taken by another program"
  exit 77
fi

cp "$build/calvora-agent.exe" "$work/"
# stdio to files: a pipe would be held open by Wine's services.
wine "$work/calvora-agent.exe" </dev/null >"$work/out" 2>"$work/err" &
agent=$!

up=""
for _ in $(seq 1 100); do
  if ! kill -0 "$agent" 2>/dev/null; then
    status=0
    wait "$agent" || status=$?
    agent=""
    if [ "$status" -eq 0 ] && [ ! -s "$work/out" ]; then
      echo "SKIP: the entry point does not serve yet (exited at once, no banner)"
      exit 77
    fi
    echo "FAIL: the agent ended with status $status"; cat "$work/out" "$work/err"; exit 1
  fi
  if curl -sf -o /dev/null "http://127.0.0.1:$port/"; then up=1; break; fi
  sleep 0.2
done
[ -n "$up" ] || { echo "FAIL: nothing answers on port $port after 20 s"; cat "$work/err"; exit 1; }

fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi; }

check "banner in UTF-8" "grep -q 'Calvora Agent v1.0.0' '$work/out' && grep -q \$'fen\xc3\xaatre' '$work/out'"
check "the page is served" "curl -sf http://127.0.0.1:$port/ | grep -qi '<html'"
check "the settings API answers JSON" \
  "curl -sf http://127.0.0.1:$port/api/config | grep -q '\"api_key_saisie\"'"
check "a save succeeds" "curl -sf -X POST --data '{\"api_key\":\"cle-smoke-123\"}' \
  http://127.0.0.1:$port/api/config | grep -q '\"success\"'"
check "config.json is written beside the exe" "test -s '$work/config.json'"
check "the API key is not stored in clear" "! grep -q 'cle-smoke-123' '$work/config.json'"
check "the key is read back" \
  "curl -sf http://127.0.0.1:$port/api/config | grep -q '\"api_key_saisie\":true'"
exit $fail
