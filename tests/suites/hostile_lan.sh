#!/usr/bin/env bash
# A scan of a virtual LAN full of hostile peers: an SNMP agent that answers
# only garbage, over-sized and wrong-id datagrams, another that hides its
# proper reply among them, an SSDP flood of thousands of datagrams during
# the listening window, a DNS server that never answers, 250+ ARP entries,
# and a central service that drips its reply. Every stage must stay inside
# its time limit, the scan must end with the devices, and the upload must
# give up at its limit.
#   bash tests/suites/hostile_lan.sh BUILD_DIR
# Namespace prefix and subnet: LAN_PREFIX / LAN_NET (see tests/vlan/lan.sh).
# HOSTILE_FULL=1 adds the longer cases (stalled service, 250+ entries with
# the silent resolver). Prints one "figure NAME VALUE LIMIT" line per limit
# checked (scripts/proof.sh collects them).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
driver="$build/tests/scan_driver"
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
# shellcheck source=../vlan/lan.sh
source "$here/vlan/lan.sh"
work=$(mktemp -d /tmp/hostile-lan.XXXXXX)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
finish() {
  lan_down
  rm -rf "$work"
}

lan_up
trap finish EXIT
ip -n "$LAN_BRIDGE_NS" link set br0 type bridge mcast_snooping 0
n=$LAN_NET
lan_add_host agent 10 02:00:00:00:00:0a
lan_add_host box 1 02:00:00:00:00:01      # DNS (answers) and the central service
lan_add_host dns2 2 02:00:00:00:00:02     # DNS that never answers
lan_add_host noisy 20 00:00:85:00:00:14   # Canon: imprimante; SNMP garbage only
lan_add_host hidden 21 00:00:85:00:00:15  # Canon: imprimante; real reply among garbage
lan_add_host flood 30 02:00:00:00:00:1e   # SSDP flood, from .30 and .100-.103
lan_add_host upnp 40 02:00:00:00:00:28    # a well-behaved SSDP printer
for a in 100 101 102 103; do lan_exec flood ip addr add "$n.$a/24" dev eth0; done

lan_dns box
lan_dns_silent dns2
lan_spawn noisy "$python" "$here/tools/snmp_hostile.py" --bind "$n.20" --burst 3 --stats "$work/noisy.json"
lan_wait_udp noisy "$n.20" 161
lan_spawn hidden "$python" "$here/tools/snmp_hostile.py" --bind "$n.21" --answer --stats "$work/hidden.json"
lan_wait_udp hidden "$n.21" 161
lan_spawn flood "$python" "$here/tools/ssdp_flood.py" --iface-ip "$n.30" --count "${SSDP_FLOOD:-5000}" \
  --source "$n.30" --source "$n.100" --source "$n.101" --source "$n.102" --source "$n.103" \
  --stats "$work/flood.json" --ready-file "$work/flood.ready"
lan_spawn upnp "$python" "$here/tools/ssdp_responder.py" --iface-ip "$n.40" \
  --reply-file "$here/fixtures/ssdp/printer_upper.txt" --ready-file "$work/upnp.ready"
# The dripping reply would take 60 s (120 bytes, one every 0.5 s).
printf '{"/api/scan.php": {"body": "{\\"success\\":true,\\"scan_id\\":7}%92s", "drip_s": 0.5}, "/stall": {"delay_s": 60}}' \
  "" >"$work/routes.json"
lan_spawn box "$python" "$here/tools/central_service.py" --bind "$n.1" --port 8080 \
  --port-file "$work/central.port" --routes "$work/routes.json" --log "$work/central.log"
for _ in $(seq 100); do
  [ -e "$work/flood.ready" ] && [ -e "$work/upnp.ready" ] && [ -e "$work/central.port" ] && break
  sleep 0.1
done

# figure NAME VALUE LIMIT: prints the figure and fails when VALUE > LIMIT
# (numbers, compared as decimals).
figure() {
  echo "figure $1 $2 $3"
  awk -v v="$2" -v l="$3" 'BEGIN {exit !(v + 0 <= l + 0)}' || fail "$1: $2 over its limit $3"
}
# ms_between OUT STEP_A DONE_A STEP_B DONE_B: milliseconds between two progress reports.
ms_between() {
  awk -v a="$2" -v da="$3" -v b="$4" -v db="$5" '
    $1 == "progress" && $2 == a && $3 == da && !ta {ta = $5; seen_a = 1}
    $1 == "progress" && $2 == b && $3 == db {tb = $5}
    END {print tb - ta}' <<<"$1"
}
device_line() { grep "^device {\"type\":\"[a-z_]*\",\"ip\":\"$2\"" <<<"$1" || true; }

scan() { # scan LABEL [URL]: one scan in the agent's namespace; its output in $work/LABEL.out
  lan_exec agent ip neigh flush dev eth0 nud all
  lan_exec agent "$driver" scan "${@:2}" >"$work/$1.out" 2>&1 || fail "$1: scan failed: $(tail -3 "$work/$1.out")"
  cat "$work/$1.out"
}

check_stages() { # LABEL OUT ENTRIES SNMP_DEVICES
  local label=$1 out=$2 entries=$3 snmp=$4
  figure "$label.sweep_s" "$(awk '/^sweep_seconds/ {print $2}' <<<"$out")" 14
  figure "$label.identification_ms" "$(ms_between "$out" identification 1 enrichissement 1)" \
    $((entries * 500 + 1000))
  figure "$label.enrichment_ms" "$(ms_between "$out" enrichissement 1 decouverte_ssdp 0)" $((snmp * 6000 + 1000))
  local ssdp
  ssdp=$(ms_between "$out" decouverte_ssdp 0 decouverte_ssdp 1)
  figure "$label.ssdp_ms" "$ssdp" 4500
  [ "$ssdp" -ge 4000 ] || fail "$label: SSDP listened only ${ssdp} ms"
  figure "$label.max_rss_kb" "$(awk '/^max_rss_kb/ {print $2}' <<<"$out")" 65536
  grep -q '^progress termine 1 1' <<<"$out" || fail "$label: no final report"
}

# ---- 1. Small LAN, silent resolver, dripping central service ----
lan_use_dns agent "$n.2"
out=$(scan small "http://$n.1:8080/api/scan.php")
devices=$(grep -c '^device ' <<<"$out" || true)
figure small.devices_missing $((10 - devices)) 0 # the 6 peers and the 4 extra flood addresses
check_stages small "$out" "$devices" 2
[ -n "$(device_line "$out" "$n.20")" ] || fail "small: the garbage-only printer is missing"
grep -q '"type":"imprimante","ip":"'"$n"'.21".*"description":"Imprimante hostile".*"nom_snmp":"hostile"' <<<"$out" ||
  fail "small: the printer hiding its reply in garbage lost its SNMP details: $(device_line "$out" "$n.21")"
grep -q '"ip":"'"$n"'.20".*"specs"' <<<"$out" && fail "small: the garbage-only printer got details"
grep -q '"ip":"'"$n"'.40".*"ssdp_server"' <<<"$out" || echo "note: the SSDP printer's reply was lost in the flood"
figure small.upload_s "$(awk '/^upload_seconds/ {print $2}' <<<"$out")" 21
grep -q '^upload erreur erreur de lecture de la réponse : \|^upload erreur erreur réseau lors de l.envoi : ' <<<"$out" ||
  fail "small: dripping service: $(grep '^upload' <<<"$out")"
echo "figure small.snmp_noise_datagrams $(sed 's/.*"datagrams": \([0-9]*\).*/\1/' "$work/noisy.json" 2>/dev/null) -"
echo "figure small.ssdp_flood_sent $(sed 's/.*"sent": \([0-9]*\).*/\1/' "$work/flood.json" 2>/dev/null) -"

# ---- 2. 250+ ARP entries (permanent), answering resolver ----
fill_neighbours() {
  local a
  for a in $(seq 2 254); do
    case $a in 1 | 2 | 10 | 20 | 21 | 30 | 40 | 10[0-3]) continue ;; esac
    lan_exec agent ip neigh replace "$n.$a" lladdr "$(printf '02:00:00:00:01:%02x' "$a")" nud permanent dev eth0
  done
  lan_exec agent ip neigh replace "$n.255" lladdr ff:ff:ff:ff:ff:ff nud permanent dev eth0
}
big_scan() { # LABEL
  lan_exec agent ip neigh flush dev eth0 nud all
  fill_neighbours
  lan_exec agent "$driver" scan >"$work/$1.out" 2>&1 || fail "$1: scan failed: $(tail -3 "$work/$1.out")"
  lan_exec agent ip neigh flush dev eth0 nud permanent
  cat "$work/$1.out"
}
lan_use_dns agent "$n.1"
out=$(big_scan many)
entries=$(awk '$1 == "progress" && $2 == "identification" {t = $4} END {print t + 0}' <<<"$out")
devices=$(grep -c '^device ' <<<"$out" || true)
echo "figure many.arp_entries $entries -"
[ "$entries" -ge 250 ] || fail "many: only $entries ARP entries"
figure many.devices_missing $((entries - 1 - devices)) 0 # all but the broadcast entry
check_stages many "$out" "$entries" 2
grep -q '"ip":"'"$n"'.255"' <<<"$out" && fail "many: the broadcast entry was kept"

if [ "${HOSTILE_FULL:-0}" = 1 ]; then
  # ---- 3. The same with the silent resolver: every lookup waits its limit ----
  lan_use_dns agent "$n.2"
  out=$(big_scan many_silent)
  entries=$(awk '$1 == "progress" && $2 == "identification" {t = $4} END {print t + 0}' <<<"$out")
  check_stages many_silent "$out" "$entries" 2
  # ---- 4. A central service that never answers ----
  lan_use_dns agent "$n.1"
  out=$(scan stall "http://$n.1:8080/stall")
  figure stall.upload_s "$(awk '/^upload_seconds/ {print $2}' <<<"$out")" 21
  grep -q '^upload erreur erreur réseau lors de l.envoi : ' <<<"$out" || fail "stall: $(grep '^upload' <<<"$out")"
fi

if [ "$failures" -ne 0 ]; then
  echo "hostile_lan: $failures failure(s)" >&2
  exit 1
fi
echo "hostile_lan: ok"
