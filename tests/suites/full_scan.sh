#!/usr/bin/env bash
# End to end: the real agent on a virtual office LAN (tests/vlan/testbed.sh),
# driven only through its local API as the page drives it. Settings saved
# with POST /api/config, a scan started with POST /api/scan/start and
# followed on /api/scan/status to its end; then every device with its
# vendor, name, type and details, the progress seen on the way, the upload
# message built from the central service's reply, and the exact request the
# central service received.
#   bash tests/suites/full_scan.sh BUILD_DIR
# Namespace prefix and subnet: LAN_PREFIX / LAN_NET (default cv9f, 10.77.9).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
: "${LAN_PREFIX:=cv9f}"
: "${LAN_NET:=10.77.9}"
# The service's counts differ from the LAN's 7 devices: the message must
# carry the reply's numbers, not the agent's own count.
TESTBED_NB=12
TESTBED_SCAN_ID=345
# shellcheck source=../vlan/lan.sh
source "$here/../vlan/lan.sh"
# shellcheck source=../vlan/testbed.sh
source "$here/../vlan/testbed.sh"

work=$(mktemp -d /tmp/cv9-full-scan.XXXXXX)
cleanup() {
  lan_down
  rm -rf "$work"
}
TESTBED_EXIT_TRAP=cleanup
trap cleanup EXIT
testbed_up "$work"

api_key='cle-Essai_42&<>'
testbed_agent "$work" "$build/calvora-agent"

saved=$(agent_api POST /api/config "$(jq -cn --arg k "$api_key" --arg u "http://$(lan_ip srv)/api/scan.php" \
  '{api_url: $u, api_key: $k, snmp_community: "", wmi_user: "", wmi_password: ""}')")
[ "$saved" = '{"success":true}' ] || { echo "FAIL: config save: $saved" >&2; exit 1; }

scan_start=$(date +%s.%N)
started=$(agent_api POST /api/scan/start)
[ "$started" = '{"status":"demarre"}' ] || { echo "FAIL: scan start: $started" >&2; exit 1; }

# Poll as the page does (faster), keeping every document seen.
: >"$work/polls"
status=""
for _ in $(seq 300); do
  status=$(agent_api GET /api/scan/status)
  echo "$status" >>"$work/polls"
  jq -e '.termine' <<<"$status" >/dev/null && break
  sleep 0.2
done
awk -v a="$scan_start" -v b="$(date +%s.%N)" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
  'BEGIN {printf "scan and upload: %.1f s (load %s)\n", b - a, l}'

n=$LAN_NET
device() { # TYPE IP MAC VENDOR HOSTNAME [SPECS_JSON]
  jq -cn --arg t "$1" --arg ip "$2" --arg mac "$3" --arg f "$4" --arg h "$5" --argjson s "${6:-{\}}" \
    '{type: $t, ip: $ip, mac: $mac, fabricant: $f, hostname: $h, os: ""} + (if $s == {} then {} else {specs: $s} end)'
}
{
  device inconnu "$n.5" 02:00:00:00:00:05 Inconnu ""
  device imprimante "$n.20" 00:00:85:00:00:14 Canon imprimante-compta \
    '{"compteur_pages":"12345","description":"HP LaserJet Pro M404dn","niveau_toner":"3","niveau_toner_pct":"38%","nom_snmp":"imprimante-compta","toner_capacite_max":"8"}'
  device reseau "$n.21" 00:00:0c:00:00:15 Cisco "" \
    '{"description":"Cisco IOS Software, C2960 Software","nom_snmp":""}'
  device nas "$n.30" 00:11:32:00:00:1e Synology ""
  device pc "$n.60" 00:06:5b:00:00:3c Dell poste-dell.lan.test
  device nas "$n.71" 02:00:00:00:00:47 Inconnu "" \
    '{"ssdp_location":"http://192.168.1.40:5000/ssdp/desc-DSM-eth0.xml","ssdp_server":"Synology/DSM/192.168.1.40"}'
  device imprimante "$n.72" 02:00:00:00:00:48 Inconnu "" \
    '{"ssdp_location":"http://192.168.1.20:8080/description.xml","ssdp_server":"Linux/3.4 UPnP/1.0 HP-Printer/2.0"}'
} >"$work/expected"

# The checks, all at once, over the polls, the final document and what the
# central service logged.
"$TESTBED_PYTHON" - "$work/polls" "$work/expected" "$work/central.log" "$api_key" "$n" <<'END'
import json, sys

polls_file, expected_file, central_file, api_key, net = sys.argv[1:]
failures = []
def check(cond, what):
    if not cond:
        failures.append(what)

polls = [json.loads(l) for l in open(polls_file, encoding="utf-8") if l.strip()]
final = polls[-1]
check(final.get("termine") is True and final.get("en_cours") is False, "scan did not finish: %s" % final)

# Progress: the steps seen move forward in pipeline order, done never passes
# total, and the long steps were seen with their totals.
order = ["ping_sweep", "lecture_arp", "identification", "enrichissement", "decouverte_ssdp", "termine"]
seen = [(p["etape"], p["done"], p["total"]) for p in polls if p["etape"]]
ranks = [order.index(s) for s, _, _ in seen]
check(ranks == sorted(ranks), "steps out of order: %s" % [s for s, _, _ in seen])
check(all(0 <= d <= t for _, d, t in seen), "done above total: %s" % seen)
steps = {s for s, _, _ in seen}
for s in ("ping_sweep", "enrichissement", "decouverte_ssdp", "termine"):
    check(s in steps, "step %s never seen" % s)
check(all(t == 254 for s, _, t in seen if s == "ping_sweep"), "ping_sweep total is not 254")
check(all(t == 7 for s, _, t in seen if s in ("identification", "enrichissement")),
      "identification/enrichissement totals are not 7")
check((final["etape"], final["done"], final["total"]) == ("termine", 1, 1), "final progress: %s" % (seen[-1:],))
check(any(p["en_cours"] for p in polls), "never seen running")

# Devices: every one, with every field; the list order is unspecified.
expected = sorted((json.loads(l) for l in open(expected_file, encoding="utf-8")), key=lambda d: d["ip"])
got = final.get("equipements", [])
got_sorted = sorted(got, key=lambda d: d["ip"])
if got_sorted != expected:
    exp_by_ip = {d["ip"]: d for d in expected}
    got_by_ip = {d["ip"]: d for d in got_sorted}
    for ip in sorted(set(exp_by_ip) | set(got_by_ip)):
        if exp_by_ip.get(ip) != got_by_ip.get(ip):
            failures.append("device %s:\n  got  %s\n  want %s" % (ip, got_by_ip.get(ip), exp_by_ip.get(ip)))
check(final.get("subnet") == net + ".0/24", "subnet: %s" % final.get("subnet"))

# The upload message carries the reply's counts, in that order.
check(final.get("envoye") is True, "envoye is not true")
check(final.get("message_envoi") == "Envoyé avec succès (12 équipements, scan #345).",
      "message_envoi: %s" % final.get("message_envoi"))
check("erreur" not in final, "erreur: %s" % final.get("erreur"))

# The central service got one POST: the key, the content type, and a compact
# body holding the same devices in the same order, every leaf a string.
requests = [json.loads(l) for l in open(central_file, encoding="utf-8") if l.strip()]
check(len(requests) == 1, "the service got %d requests" % len(requests))
if requests:
    r = requests[0]
    check((r["method"], r["path"]) == ("POST", "/api/scan.php"), "request line: %s %s" % (r["method"], r["path"]))
    headers = {}
    for k, v in r["headers"]:
        headers.setdefault(k.lower(), []).append(v)
    check(headers.get("x-api-key") == [api_key], "X-Api-Key: %s" % headers.get("x-api-key"))
    check(headers.get("content-type") == ["application/json"], "Content-Type: %s" % headers.get("content-type"))
    body = json.loads(r["body"])
    check(list(body) == ["agent_version", "ip_reseau", "equipements"], "body members: %s" % list(body))
    check(body.get("agent_version") == "1.0.0", "agent_version: %s" % body.get("agent_version"))
    check(body.get("ip_reseau") == net + ".0/24", "ip_reseau: %s" % body.get("ip_reseau"))
    check(body.get("equipements") == got, "uploaded devices differ from the status document's")
    check(r["body"] == json.dumps(body, ensure_ascii=False, separators=(",", ":")), "body is not compact JSON")
    def leaves(v):
        if isinstance(v, dict):
            for x in v.values():
                yield from leaves(x)
        elif isinstance(v, list):
            for x in v:
                yield from leaves(x)
        else:
            yield v
    check(all(isinstance(x, str) for x in leaves(body)), "a leaf of the body is not a string")

for f in failures:
    print("FAIL:", f, file=sys.stderr)
print("full scan: %d polls, steps seen %s" % (len(polls), " ".join(dict.fromkeys(s for s, _, _ in seen))))
sys.exit(1 if failures else 0)
END

# The key never reached the settings file in clear.
if grep -qF "$api_key" "$work/agent/config.json"; then
  echo "FAIL: the API key is stored in clear" >&2
  exit 1
fi
echo "full_scan: ok"
