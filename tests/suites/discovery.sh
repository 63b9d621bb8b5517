#!/usr/bin/env bash
# Host discovery and identification on a virtual LAN: every live host is
# found with its MAC, vendor, host name and type; the agent itself and the
# dead addresses are not; the progress reports come in order; reverse DNS
# never holds the scan longer than its limit, even with a resolver that
# never answers.
#   bash tests/suites/discovery.sh BUILD_DIR
# Namespace prefix and subnet: LAN_PREFIX / LAN_NET (see tests/vlan/lan.sh).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
driver="$build/tests/scan_driver"
# shellcheck source=../vlan/lan.sh
source "$here/../vlan/lan.sh"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

lan_up
lan_add_host agent 10 02:00:00:00:00:0a    # the workstation (no vendor)
lan_add_host box 1 00:09:5B:00:00:01       # Netgear: reseau; serves DNS
lan_add_host printer 20 00:00:85:00:00:14  # Canon: imprimante
lan_add_host switch 21 00:00:0C:00:00:15   # Cisco: reseau
lan_add_host nas 30 00:11:32:00:00:1E      # Synology: nas
lan_add_host vm 40 00:0C:29:00:00:28       # VMware: machine_virtuelle
lan_add_host macbook 50 FC:FC:48:00:00:32  # Apple: mac
lan_add_host dell 60 00:06:5B:00:00:3C     # Dell: pc
lan_add_host compta 61 00:15:5D:00:00:3D   # Microsoft, pc by its name
lan_add_host mystery 70 02:11:22:33:44:46  # not listed, no name
lan_add_host dns2 2 00:04:00:00:00:02      # Lexmark: imprimante; a silent DNS
lan_dns box printer=imprimante.lan.test. nas=nas.lan.test macbook=macbook-de-lea.lan.test \
  dell=poste-dell.lan.test compta=pc-compta.lan.test agent=poste-technicien.lan.test
lan_dns_silent dns2

# device IP MAC VENDOR HOSTNAME TYPE -> the line scan_driver prints
device() {
  printf 'device {"type":"%s","ip":"%s","mac":"%s","fabricant":"%s","hostname":"%s","os":""}\n' \
    "$5" "$1" "$2" "$3" "$4"
}

# Runs one scan in the agent's namespace; prints its output.
scan() {
  lan_exec agent ip neigh flush dev eth0 nud all
  lan_exec agent "$driver" scan
}

# The progress lines a scan of N retained ARP entries must give, in order.
expected_progress() {
  local n=$1 k
  echo "ping_sweep 0 254"
  for k in $(seq 254); do echo "ping_sweep $k 254"; done
  echo "lecture_arp 0 1"
  for k in $(seq "$n"); do echo "identification $k $n"; done
  for k in $(seq "$n"); do echo "enrichissement $k $n"; done
  echo "decouverte_ssdp 0 1"
  echo "decouverte_ssdp 1 1"
  echo "termine 1 1"
}

check_scan() {
  local label=$1 out=$2 want=$3
  if ! diff <(grep '^device ' <<<"$out" | sort) <(sort <<<"$want") >&2; then
    fail "$label: devices differ (< found, > expected)"
  fi
  local count
  count=$(grep -c '^device ' <<<"$want")
  if ! diff <(awk '$1 == "progress" {print $2, $3, $4}' <<<"$out") <(expected_progress "$count") >/dev/null; then
    fail "$label: progress reports out of order"
    awk '$1 == "progress" {print $2, $3, $4}' <<<"$out" | head -5 >&2
  fi
  grep -qx "subnet $LAN_NET.0/24" <<<"$out" || fail "$label: subnet label"
  echo "$label: $(grep '^sweep_seconds' <<<"$out")"
}

n=$LAN_NET
hosts_named=$(
  device "$n.1" 00:09:5b:00:00:01 Netgear "" reseau
  device "$n.2" 00:04:00:00:00:02 LexmarkInter "" imprimante
  device "$n.20" 00:00:85:00:00:14 Canon imprimante.lan.test imprimante
  device "$n.21" 00:00:0c:00:00:15 Cisco "" reseau
  device "$n.30" 00:11:32:00:00:1e Synology nas.lan.test nas
  device "$n.40" 00:0c:29:00:00:28 VMware "" machine_virtuelle
  device "$n.50" fc:fc:48:00:00:32 Apple macbook-de-lea.lan.test mac
  device "$n.60" 00:06:5b:00:00:3c Dell poste-dell.lan.test pc
  device "$n.61" 00:15:5d:00:00:3d Microsoft pc-compta.lan.test pc
  device "$n.70" 02:11:22:33:44:46 Inconnu "" inconnu
)

# 1. Names from the LAN's DNS.
lan_use_dns agent "$(lan_ip box)"
out=$(scan) || fail "scan failed: $out"
check_scan "named" "$out" "$hosts_named"

# 2. A resolver that never answers: no names, and each lookup gives up at
#    its limit (the stage for 10 hosts stays well under the resolver's 10 s).
lan_use_dns agent "$(lan_ip dns2)"
out=$(scan) || fail "scan failed: $out"
check_scan "silent resolver" "$out" "$(sed -e 's/"hostname":"[^"]*"/"hostname":""/' \
  -e '/"ip":"'"$n"'.61"/s/"type":"pc"/"type":"inconnu"/' <<<"$hosts_named")"
ident_ms=$(awk '$1 == "progress" && $2 == "identification" && $3 == 1 {a = $5}
                $1 == "progress" && $2 == "enrichissement" && $3 == 1 {b = $5} END {print b - a}' <<<"$out")
echo "silent resolver: identification of 10 hosts took ${ident_ms} ms"
[ "$ident_ms" -le $((10 * 500 + 1500)) ] || fail "reverse DNS held the scan ${ident_ms} ms"

if [ "$failures" -ne 0 ]; then
  echo "discovery: $failures failure(s)" >&2
  exit 1
fi
echo "discovery: ok"
