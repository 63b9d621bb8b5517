# The office LAN of the end-to-end suite and the benchmarks, built on lan.sh
# (source lan.sh first, then this file):
#
#   testbed_up WORK     # every host and service below; WORK receives their files
#   testbed_agent WORK  # the real agent in host "agent" (PID in TESTBED_AGENT_PID)
#   agent_api GET|POST PATH [BODY]   # one call of the agent's local API
#
# Hosts (last octet, MAC, what it plays):
#   agent   .10  02:00:00:00:00:0a  the technician's workstation
#   srv     .5   02:00:00:00:00:05  DNS (PTR for the PC) and the central service
#                                   double on http://.5/api/scan.php
#   printer .20  Canon              snmpd "printer": toner 3 of 8, sysName
#                                   imprimante-compta, no DNS name
#   switch  .21  Cisco              snmpd "switch": no Printer MIB, empty sysName
#   nas     .30  Synology           snmpd "nas": another community, silent to "public"
#   pc      .60  Dell               DNS name poste-dell.lan.test
#   upnpnas .71  02:00:00:00:00:47  SSDP: a reply without SERVER, then a Synology one
#   upnpprn .72  02:00:00:00:00:48  SSDP: a printer's reply
#
# The central double answers every upload with scan_id TESTBED_SCAN_ID and
# nb_equipements TESTBED_NB (set them before testbed_up to change them); its
# requests are logged to WORK/central.log. TESTBED_PTR (an array of
# HOST=NAME) adds DNS names for the hosts above.

: "${TESTBED_SCAN_ID:=4242}"
: "${TESTBED_NB:=7}"
TESTBED_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TESTBED_PYTHON=python3
[ -x /usr/bin/python3 ] && TESTBED_PYTHON=/usr/bin/python3

# testbed__wait_file PATH: waits (up to 10 s) for PATH to exist.
testbed__wait_file() {
  local i
  for i in $(seq 100); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  lan_log "$1 never appeared"
  return 1
}

# testbed__snmpd HOST PERSONALITY WORK
testbed__snmpd() {
  lan_spawn "$1" bash "$TESTBED_ROOT/vlan/devices/start_snmpd.sh" "$2" "$(lan_ip "$1")" 161 "$3/snmpd-$1"
  lan_wait_udp "$1" "$(lan_ip "$1")" 161
}

# testbed__ssdp HOST WORK REPLY_FIXTURES...
testbed__ssdp() {
  local host=$1 work=$2
  shift 2
  local args=() f
  for f in "$@"; do args+=(--reply-file "$TESTBED_ROOT/fixtures/ssdp/$f"); done
  lan_spawn "$host" "$TESTBED_PYTHON" "$TESTBED_ROOT/tools/ssdp_responder.py" --iface-ip "$(lan_ip "$host")" \
    --delay-ms 50 --ready-file "$work/ssdp-$host.ready" "${args[@]}"
  testbed__wait_file "$work/ssdp-$host.ready"
}

testbed_up() {
  local work=$1
  lan_up
  # lan_up's EXIT trap is lan_down; a caller with more to clean names its own.
  trap "${TESTBED_EXIT_TRAP:-lan_down}" EXIT
  lan_add_host agent 10 02:00:00:00:00:0a
  lan_add_host srv 5 02:00:00:00:00:05
  lan_add_host printer 20 00:00:85:00:00:14
  lan_add_host switch 21 00:00:0C:00:00:15
  lan_add_host nas 30 00:11:32:00:00:1E
  lan_add_host pc 60 00:06:5B:00:00:3C
  lan_add_host upnpnas 71 02:00:00:00:00:47
  lan_add_host upnpprn 72 02:00:00:00:00:48

  lan_dns srv pc=poste-dell.lan.test. ${TESTBED_PTR[@]+"${TESTBED_PTR[@]}"}
  lan_use_dns agent "$(lan_ip srv)"

  printf '{"/api/scan.php": {"status": 200, "body": "{\\"success\\":true,\\"scan_id\\":%d,\\"nb_equipements\\":%d}"}}\n' \
    "$TESTBED_SCAN_ID" "$TESTBED_NB" >"$work/routes.json"
  : >"$work/central.log"
  lan_spawn srv "$TESTBED_PYTHON" "$TESTBED_ROOT/tools/central_service.py" --bind "$(lan_ip srv)" --port 80 \
    --port-file "$work/central.port" --routes "$work/routes.json" --log "$work/central.log"
  testbed__wait_file "$work/central.port"

  testbed__snmpd printer printer "$work"
  testbed__snmpd switch switch "$work"
  testbed__snmpd nas nas "$work"
  testbed__ssdp upnpnas "$work" no_server.txt nas_mixed_case.txt
  testbed__ssdp upnpprn "$work" printer_upper.txt
}

# agent_api METHOD PATH [BODY]: the answer's body, from inside host "agent".
agent_api() {
  local args=(-sS --max-time 10 -X "$1")
  [ $# -ge 3 ] && args+=(--data-binary "$3")
  lan_exec agent curl "${args[@]}" "http://localhost:8090$2"
}

# testbed_agent WORK [AGENT_BINARY]: a copy of the agent in WORK/agent (its
# config.json beside it) started in host "agent" with a stub browser
# launcher and without proxy settings; returns once it answers.
testbed_agent() {
  local work=$1 binary=$2
  mkdir -p "$work/agent" "$work/agent/bin" "$work/agent/xdg"
  cp "$binary" "$work/agent/calvora-agent"
  printf '#!/bin/sh\nexit 0\n' >"$work/agent/bin/xdg-open"
  chmod +x "$work/agent/bin/xdg-open"
  lan_spawn agent env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
    PATH="$work/agent/bin:$PATH" XDG_CONFIG_HOME="$work/agent/xdg" "$work/agent/calvora-agent"
  TESTBED_AGENT_PID=$LAN_LAST_PID
  local i
  for i in $(seq 100); do
    agent_api GET /api/scan/status >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  lan_log "the agent does not answer"
  return 1
}
