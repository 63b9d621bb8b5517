#!/usr/bin/env bash
# The real agent, in the namespace of a small virtual LAN so that its scans
# are real, against hostile local clients on its loopback: malformed
# requests, oversized heads and bodies, slow senders, 200 connections held
# open, 10 000 status requests during a scan, concurrent settings saves; then
# kill -9 of the agent in the middle of a loop of saves, many times over:
# config.json must always read back whole, one save's values, never mixed.
#   bash tests/suites/hostile_clients.sh BUILD_DIR
# HOSTILE_SLOW_S (default 3) sets how long slow and idle clients are held;
# KILL_ROUNDS (default 10) the number of kill -9 rounds. Prints
# "figure NAME VALUE LIMIT" lines (scripts/proof.sh collects them).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
# shellcheck source=../vlan/lan.sh
source "$here/vlan/lan.sh"
work=$(mktemp -d /tmp/hostile-clients.XXXXXX)
agent_pid=""

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
stop_agent() {
  if [ -n "$agent_pid" ] && kill -0 "$agent_pid" 2>/dev/null; then
    kill -9 "$agent_pid" 2>/dev/null || true
    wait "$agent_pid" 2>/dev/null || true
  fi
  agent_pid=""
}
finish() {
  stop_agent
  lan_down
  rm -rf "$work"
}

lan_up
trap finish EXIT
lan_add_host agent 10 02:00:00:00:00:0a
lan_add_host box 1 02:00:00:00:00:01
lan_add_host printer 20 00:00:85:00:00:14
lan_dns box printer=imprimante.lan.test
lan_use_dns agent "$(lan_ip box)"

# The agent keeps config.json beside itself: a copy in the work folder; the
# browser launcher is a stub; its key folder is its own.
cp "$build/calvora-agent" "$work/"
mkdir -p "$work/bin" "$work/xdg"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
in_agent() { lan_exec agent env PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/xdg" "$@"; }

start_agent() {
  # Started directly (no subshell), so that $! is the agent's own PID.
  ip netns exec "$(lan_ns agent)" env PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/xdg" \
    "$work/calvora-agent" >/dev/null 2>"$work/agent.err" &
  agent_pid=$!
  local i
  for i in $(seq 100); do
    in_agent curl -s -o /dev/null http://localhost:8090/api/scan/status && return 0
    sleep 0.05
  done
  fail "the agent did not start: $(cat "$work/agent.err")"
  return 1
}

# ---- Hostile clients ----
start_agent
in_agent "$python" "$here/tools/hostile_clients.py" --pid "$agent_pid" --slow-s "${HOSTILE_SLOW_S:-3}" \
  --start-scan malformed oversized slow concurrent flood saves || fail "hostile clients"
kill -0 "$agent_pid" 2>/dev/null || fail "the agent died: $(cat "$work/agent.err")"
stop_agent

# ---- kill -9 during a loop of saves ----
# Each round: saves of two complete settings sets in a loop, the agent killed
# at a random moment, then the file checked as the next start would read it.
check_file() {
  "$python" - "$work/config.json" <<'PY'
import json, sys
try:
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = json.loads(f.read(), object_pairs_hook=list)
except (OSError, ValueError) as e:
    print("unreadable: %s" % e); sys.exit(1)
keys = [k for k, _ in doc]
d = dict(doc)
if keys != ["api_url", "api_key", "snmp_community", "wmi_user", "wmi_password"]:
    print("members: %s" % keys); sys.exit(1)
sets = {(d["api_url"], d["snmp_community"], d["wmi_user"])}
if sets - {("http://a.test/api/scan.php", "ca", "ua"), ("http://b.test/api/scan.php", "cb", "ub")}:
    print("mixed: %s" % d); sys.exit(1)
if not (d["api_key"].startswith("sealed:") and d["wmi_password"].startswith("sealed:")):
    print("secrets not sealed"); sys.exit(1)
PY
}
rounds=${KILL_ROUNDS:-10}
start_agent # a first save, so that every round starts from a file
in_agent curl -s -o /dev/null -H 'Host: localhost:8090' --data-binary \
  '{"api_url":"http://a.test/api/scan.php","api_key":"key-a","snmp_community":"ca","wmi_user":"ua","wmi_password":"p-a"}' \
  http://127.0.0.1:8090/api/config
stop_agent
bad=0
saves_total=0
for r in $(seq "$rounds"); do
  start_agent
  rm -f "$work/saves.count"
  # One client saving as fast as the agent answers, counting its saves.
  in_agent "$python" -c '
import http.client, json, sys
n = 0
conn = http.client.HTTPConnection("127.0.0.1", 8090, timeout=2)
while True:
    for s in "ab":
        body = json.dumps({"api_url": "http://%s.test/api/scan.php" % s, "api_key": "key-" + s,
                           "snmp_community": "c" + s, "wmi_user": "u" + s, "wmi_password": "p-" + s})
        try:
            conn.request("POST", "/api/config", body=body, headers={"Host": "localhost:8090"})
            conn.getresponse().read()
            n += 1
        except Exception:
            sys.exit(0)
        with open(sys.argv[1], "w") as f:
            f.write(str(n))
' "$work/saves.count" &
  loop=$!
  sleep "0.$((RANDOM % 8 + 2))"
  kill -9 "$agent_pid" 2>/dev/null || fail "round $r: the agent had already ended"
  wait "$agent_pid" 2>/dev/null || true
  agent_pid=""
  kill "$loop" 2>/dev/null || true
  wait "$loop" 2>/dev/null || true
  saves_total=$((saves_total + $(cat "$work/saves.count" 2>/dev/null || echo 0)))
  if ! out=$(check_file); then
    bad=$((bad + 1))
    fail "round $r: config.json $out"
  fi
done
echo "figure kill9.rounds $rounds -"
echo "figure kill9.saves_attempted $saves_total -"
echo "figure kill9.bad_files $bad 0"
echo "figure kill9.stray_temp_files $(find "$work" -maxdepth 1 -name 'config.json.*' | wc -l) -"

if [ "$failures" -ne 0 ]; then
  echo "hostile_clients: $failures failure(s)" >&2
  exit 1
fi
echo "hostile_clients: ok"
