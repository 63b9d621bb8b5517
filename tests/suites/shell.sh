#!/usr/bin/env bash
# The real agent in a network namespace of its own with only loopback up:
# banner, browser launch, every route, the owner-only settings file, a scan
# that finds no IPv4 interface, and the fatal line when the port is taken.
# Usage: shell.sh BUILD_DIR   (needs root for the namespace)
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
ns="cv2-shell-$$"
work=$(mktemp -d /tmp/calvora-shell-XXXXXX)
agent_pid=""

cleanup() {
  if [ -n "$agent_pid" ] && kill -0 "$agent_pid" 2>/dev/null; then
    kill "$agent_pid" 2>/dev/null || true
    wait "$agent_pid" 2>/dev/null || true
  fi
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
expect_eq() { # what, got, want
  [ "$2" == "$3" ] || fail "$1: got [$2], want [$3]"
}

# The agent keeps config.json beside itself: run a copy in the work folder.
cp "$build/calvora-agent" "$work/"
mkdir -p "$work/bin" "$work/xdg"
cat >"$work/bin/xdg-open" <<STUB
#!/bin/sh
echo "\$1" >>"$work/browser.log"
STUB
chmod +x "$work/bin/xdg-open"

ip netns add "$ns"
ip -n "$ns" link set lo up
in_ns() { ip netns exec "$ns" env PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/xdg" "$@"; }
# curl: status code, then the body.
req() { in_ns curl -s -o "$work/body" -w '%{http_code}' "$@"; }
body() { cat "$work/body"; }

# Started directly (not through the function, which would put a subshell
# between $! and the agent), so that cleanup stops the agent itself.
ip netns exec "$ns" env PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/xdg" \
  "$work/calvora-agent" >"$work/out" 2>"$work/err" &
agent_pid=$!
for _ in $(seq 100); do
  in_ns curl -s -o /dev/null http://localhost:8090/ && break
  sleep 0.05
done
for _ in $(seq 40); do
  [ -s "$work/browser.log" ] && break
  sleep 0.05
done

expect_eq banner "$(cat "$work/out")" "Calvora Agent v1.0.0
Interface disponible sur : http://localhost:8090
(Laisse cette fenêtre ouverte pendant l'utilisation)"
expect_eq browser "$(cat "$work/browser.log")" "http://localhost:8090"

expect_eq "status code" "$(req http://localhost:8090/api/scan/status)" 200
expect_eq "status before any scan" "$(body)" \
  '{"en_cours":false,"etape":"","done":0,"total":0,"termine":false,"envoye":false}'
expect_eq "config read" "$(req http://127.0.0.1:8090/api/config && body)" \
  '200{"api_key_saisie":false,"api_url":"","snmp_community":"","wmi_pass_saisi":false,"wmi_user":""}'
expect_eq "config save" "$(req -X POST -d '{"api_key":"CLE-SUITE","wmi_password":"MDP"}' \
  http://localhost:8090/api/config && body)" '200{"success":true}'
expect_eq "config mode" "$(stat -c %a "$work/config.json")" 600
grep -q 'CLE-SUITE\|MDP' "$work/config.json" && fail "secret in clear in config.json"
expect_eq "key saved" "$(req http://localhost:8090/api/config && body | grep -o '"api_key_saisie":true')" \
  '200"api_key_saisie":true'
expect_eq "config PUT" "$(req -X PUT http://localhost:8090/api/config && body)" "405Méthode non autorisée"
expect_eq "page" "$(req http://localhost:8090/)" 200
expect_eq "script" "$(req http://localhost:8090/app.js)" 200
expect_eq "redirect" "$(req -w '%{http_code} %{redirect_url}' http://localhost:8090/index.html)" \
  "301 http://localhost:8090/"
expect_eq "trailing slash" "$(req http://localhost:8090/api/config/ && body)" "404404 page not found"
expect_eq "foreign host" "$(req -H 'Host: attaquant.example:8090' http://localhost:8090/api/scan/status && body)" \
  "403Accès refusé"
expect_eq "foreign origin" "$(req -X POST -H 'Origin: http://attaquant.example' \
  http://localhost:8090/api/scan/start && body)" "403Accès refusé"

# A real scan: the namespace has no IPv4 interface besides loopback.
expect_eq "start" "$(req -X POST http://localhost:8090/api/scan/start && body)" '200{"status":"demarre"}'
status=""
for _ in $(seq 200); do
  req http://localhost:8090/api/scan/status >/dev/null
  status=$(body)
  case "$status" in *'"termine":true'*) break ;; esac
  sleep 0.05
done
case "$status" in
  *'"termine":true,"erreur":"aucune interface IPv4 locale trouvée"'*) ;;
  *) fail "scan outcome: $status" ;;
esac

# Port taken: banner and browser first, then the fatal line and status 1.
rc=0
in_ns "$work/calvora-agent" >"$work/out2" 2>"$work/err2" || rc=$?
expect_eq "exit status" "$rc" 1
expect_eq "second banner" "$(cat "$work/out2")" "$(cat "$work/out")"
for _ in $(seq 40); do # the launcher is not waited for
  [ "$(wc -l <"$work/browser.log")" -ge 2 ] && break
  sleep 0.05
done
expect_eq "second browser launch" "$(wc -l <"$work/browser.log")" 2
grep -Eq '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} .*127\.0\.0\.1:8090.*Address already in use$' \
  "$work/err2" || fail "fatal line: $(cat "$work/err2")"
expect_eq "fatal is one line" "$(wc -l <"$work/err2")" 1
kill -0 "$agent_pid" || fail "the first agent died"
echo "shell suite: ok"
