#!/usr/bin/env bash
# SSDP stage against device doubles on a small virtual LAN, all inside network
# namespaces (prefix cv5, 10.77.5.0/24): nothing leaves this machine's
# namespaces. Usage: ssdp.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
driver=$build/tests/ssdp_driver
fixtures=$here/fixtures/ssdp
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

lan=cv5-lan
agent=cv5-agent
dev1=cv5-dev1
dev2=cv5-dev2
work=$(mktemp -d /tmp/cv5-ssdp.XXXXXX)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for ns in $agent $dev1 $dev2 $lan; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# ---- The LAN: one bridge in its own namespace, one veth per host ----
for ns in $agent $dev1 $dev2 $lan; do ip netns del "$ns" 2>/dev/null || true; done
ip netns add $lan
ip -n $lan link add br0 type bridge mcast_snooping 0
ip -n $lan link set br0 up
host() { # host NAMESPACE ADDRESS
  ip netns add "$1"
  ip link add eth0 netns "$1" type veth peer name "${1#cv5-}" netns $lan
  ip -n $lan link set "${1#cv5-}" master br0 up
  ip -n "$1" link set lo up
  ip -n "$1" addr add "$2/24" dev eth0
  ip -n "$1" link set eth0 up
}
host $agent 10.77.5.10
host $dev1 10.77.5.21
host $dev2 10.77.5.22
# The agent sends to the group by its default multicast route.
ip -n $agent route add 224.0.0.0/4 dev eth0

run_agent() { ip netns exec $agent "$driver" "$@"; }

# ---- No device answers: empty result, devices unchanged, the whole time spent ----
out=$(run_agent 1000 10.77.5.21=inconnu)
expected='{"type":"inconnu","ip":"10.77.5.21","mac":"","fabricant":"","hostname":"","os":""}'
[ "$(grep -v '^duree_ms' <<<"$out")" = "$expected" ] || fail "silent LAN: $out"
duree=$(awk '/^duree_ms/ {print $2}' <<<"$out")
[ "$duree" -ge 1000 ] || fail "listening ended after ${duree} ms"
echo "ok: silent LAN, ${duree} ms"

# ---- Two devices ----
# dev1 (a pc) answers twice: first without SERVER, then with it.
# dev2 ("inconnu") first sends a NOTIFY, then a printer's reply.
start_responder() { # NAMESPACE ADDRESS NAME REPLY_FILES...
  local ns=$1 addr=$2 name=$3
  shift 3
  local args=()
  for f in "$@"; do args+=(--reply-file "$f"); done
  ip netns exec "$ns" "$python" "$here/tools/ssdp_responder.py" --iface-ip "$addr" \
    --log "$work/$name.log" --ready-file "$work/$name.ready" --delay-ms 50 "${args[@]}" &
  pids+=($!)
}
start_responder $dev1 10.77.5.21 dev1 "$fixtures/no_server.txt" "$fixtures/repeated_server_trailing.txt"
start_responder $dev2 10.77.5.22 dev2 "$fixtures/notify_request.txt" "$fixtures/printer_upper.txt"
for _ in $(seq 100); do
  [ -e "$work/dev1.ready" ] && [ -e "$work/dev2.ready" ] && break
  sleep 0.1
done
[ -e "$work/dev1.ready" ] && [ -e "$work/dev2.ready" ] || fail "responders did not start"

out=$(run_agent 1500 10.77.5.21=pc 10.77.5.22=inconnu 10.77.5.30=inconnu)
expected=$(cat <<'END'
reponse 10.77.5.21|Windows/10.0 UPnP/1.0 Media/1.0|http://192.168.1.60:2869/upnphost/udhisapi.dll?content=uuid:1|uuid:1::upnp:rootdevice
reponse 10.77.5.22|Linux/3.4 UPnP/1.0 HP-Printer/2.0|http://192.168.1.20:8080/description.xml|uuid:564e4342-4e4a-3739-3638-a0481c9a1c2b::upnp:rootdevice
{"type":"pc","ip":"10.77.5.21","mac":"","fabricant":"","hostname":"","os":"","specs":{"ssdp_location":"http://192.168.1.60:2869/upnphost/udhisapi.dll?content=uuid:1","ssdp_server":"Windows/10.0 UPnP/1.0 Media/1.0"}}
{"type":"imprimante","ip":"10.77.5.22","mac":"","fabricant":"","hostname":"","os":"","specs":{"ssdp_location":"http://192.168.1.20:8080/description.xml","ssdp_server":"Linux/3.4 UPnP/1.0 HP-Printer/2.0"}}
{"type":"inconnu","ip":"10.77.5.30","mac":"","fabricant":"","hostname":"","os":""}
END
)
got=$(grep -v '^duree_ms' <<<"$out")
if [ "$got" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$got") >&2 || true
  fail "two devices"
fi
echo "ok: two devices, $(awk '/^duree_ms/ {print $2}' <<<"$out") ms"

# Each device saw exactly one search per run, the 94-byte datagram, from the agent.
for name in dev1 dev2; do
  lines=$(wc -l <"$work/$name.log")
  [ "$lines" -eq 1 ] || fail "$name saw $lines searches"
  "$python" - "$work/$name.log" "$fixtures/msearch_request.txt" <<'END' || fail "$name: search datagram"
import json, sys
entry = json.loads(open(sys.argv[1]).readline())
expected = open(sys.argv[2], "rb").read().decode("latin-1")
assert entry["size"] == 94 and entry["text"] == expected, entry
assert entry["from"].startswith("10.77.5.10:"), entry
END
done
echo "ok: one 94-byte search per device"
echo "ssdp suite passed"
