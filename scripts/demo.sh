#!/usr/bin/env bash
# A full scan without touching a real network: builds the agent, brings up
# the virtual office LAN of tests/vlan/testbed.sh (printer with toner, switch,
# NAS, devices answering SSDP, DNS names, a double of the central service),
# starts the agent in the LAN's workstation and makes its page reachable at
# http://localhost:8090 from this machine's own browser. Ctrl-C removes it all.
#   sudo bash scripts/demo.sh
# LAN_PREFIX / LAN_NET choose the namespaces' prefix and the /24 (defaults
# cvdemo and 10.77.99). The page is served on port 8090 of this machine's
# loopback: the agent accepts no other port in the Host of a request.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then exec sudo --preserve-env=LAN_PREFIX,LAN_NET bash "$0" "$@"; fi

: "${LAN_PREFIX:=cvdemo}"
: "${LAN_NET:=10.77.99}"
# shellcheck source=../tests/vlan/lan.sh
source "$root/tests/vlan/lan.sh"
# shellcheck source=../tests/vlan/testbed.sh
source "$root/tests/vlan/testbed.sh"
# DNS names for more of the office's hosts than the tests give them.
TESTBED_PTR=(nas=nas.bureau.lan srv=serveur.bureau.lan agent=poste-technicien.bureau.lan)

say() { echo "demo: $*"; }

for tool in socat dnsmasq curl python3; do
  command -v "$tool" >/dev/null || { say "$tool is missing: run bash scripts/setup.sh first"; exit 1; }
done
[ -x /usr/sbin/snmpd ] || { say "snmpd is missing: run bash scripts/setup.sh first"; exit 1; }
if ss -ltnH "sport = :8090" | grep -q .; then
  say "port 8090 of this machine is taken (an agent already running?); stop it first"
  exit 1
fi

say "building the agent"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target calvora-agent >/dev/null

work=$(mktemp -d /tmp/calvora-demo.XXXXXX)
forwarder_pid=""
cleanup() {
  set +e
  if [ -n "$forwarder_pid" ]; then
    kill "$forwarder_pid" 2>/dev/null
    wait "$forwarder_pid" 2>/dev/null
  fi
  lan_down
  rm -rf "$work"
  say "virtual LAN removed"
}
TESTBED_EXIT_TRAP=cleanup
trap cleanup EXIT

say "bringing up the virtual LAN $LAN_NET.0/24 (namespaces $LAN_PREFIX-*)"
testbed_up "$work"
testbed_agent "$work" "$root/build/calvora-agent"
agent_pid=$TESTBED_AGENT_PID

# Settings for the demo: uploads go to the double inside the LAN.
saved=$(agent_api POST /api/config \
  "{\"api_url\":\"http://$(lan_ip srv)/api/scan.php\",\"api_key\":\"cle-de-demonstration\"}")
[ "$saved" = '{"success":true}' ] || { say "saving the demo settings failed: $saved"; exit 1; }

# Forwarder: loopback of this machine -> a private Unix socket -> loopback of
# the workstation namespace, where the agent listens. The bytes pass
# unchanged, so the browser's Host (localhost:8090) reaches the agent as is.
mkdir -m 700 "$work/fwd"
sock=$work/fwd/agent.sock
lan_spawn agent socat "UNIX-LISTEN:$sock,fork,mode=600" TCP:127.0.0.1:8090
for _ in $(seq 50); do [ -S "$sock" ] && break; sleep 0.1; done
socat "TCP-LISTEN:8090,bind=127.0.0.1,reuseaddr,fork" "UNIX-CONNECT:$sock" </dev/null >/dev/null 2>&1 &
forwarder_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://localhost:8090/api/scan/status" && break
  sleep 0.1
done
curl -sf -o /dev/null "http://localhost:8090/" || { say "the page is not reachable through the forwarder"; exit 1; }

cat <<END

  Calvora Agent is running in the virtual LAN. Open in your browser:

      http://localhost:8090

  and click "Démarrer le scan". The scan finds a server (.5: DNS and a double
  of the central service), a printer with its toner (.20), a switch (.21), a
  NAS (.30, another SNMP community), a PC (.60) and two devices known by their
  SSDP replies (.71, .72); the inventory is uploaded to the double.
  Uploads received: $work/central.log

  Ctrl-C stops the demo and removes the virtual LAN.

END

while kill -0 "$agent_pid" 2>/dev/null && kill -0 "$forwarder_pid" 2>/dev/null; do sleep 1; done
say "the agent or the forwarder stopped"
exit 1
