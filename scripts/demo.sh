#!/usr/bin/env bash
# A full scan without touching a real network: builds the agent, brings up a
# virtual office LAN of network namespaces (printer with toner, switch, NAS,
# television answering SSDP, DNS names, a double of the central service),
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
# shellcheck source=../tests/vlan/sample_lan.sh
source "$root/tests/vlan/sample_lan.sh"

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
lan_up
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
trap cleanup EXIT

say "bringing up the virtual LAN $LAN_NET.0/24 (namespaces $LAN_PREFIX-*)"
sample_lan_up "$work/lan"
sample_agent_home "$work/agent" "$root/build/calvora-agent"
sample_agent_spawn "$work/agent"
agent_pid=$SAMPLE_AGENT_PID

# Settings for the demo: uploads go to the double inside the LAN.
lan_exec agent curl -sf -o /dev/null -X POST -H 'Content-Type: application/json' \
  -d "{\"api_url\":\"$SAMPLE_API_URL\",\"api_key\":\"cle-de-demonstration\"}" \
  http://localhost:8090/api/config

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

  and click "Démarrer le scan". The scan finds the box ($LAN_NET.1), the central
  service double (.5), a printer with its toner (.20), a switch (.21), a NAS
  (.30, another SNMP community), a television answering SSDP (.40) and a PC
  (.60); the inventory is uploaded to the double. Uploads received: $work/lan/central.log

  Ctrl-C stops the demo and removes the virtual LAN.

END

while kill -0 "$agent_pid" 2>/dev/null && kill -0 "$forwarder_pid" 2>/dev/null; do sleep 1; done
say "the agent or the forwarder stopped"
exit 1
