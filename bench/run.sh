#!/usr/bin/env bash
# Every benchmark of the agent, then one table. Not a test: it prints figures
# and never fails on them. Figures that have a peer are measured next to that
# peer in the same run (these machines are shared and noisy); the load
# average is printed with each section.
#
#   bash bench/run.sh [BUILD_DIR]        (root: network namespaces)
#
#  - the ping sweep alone ÷ its floor of 7 waves × 0.3 s, with nmap -sn and
#    arp-scan on the same LAN (bench/sweep.sh);
#  - a full scan of the office LAN of tests/vlan/testbed.sh ÷ the floor its
#    fixed limits set: sweep 2.1 s + 3 s per silent SNMP device + 4 s SSDP;
#  - start-up to the first answered request, and resident memory idle;
#  - resident memory after a scan that finds 250 devices (250 permanent ARP
#    entries planted in the agent's namespace);
#  - /api/scan/status holding those 250 devices under wrk, next to nginx
#    serving the same bytes as a static file: requests/s ratio and p99;
#  - the vendor table's load time; the binary's size (and the .exe's).
# Everything runs inside network namespaces LAN_PREFIX-* (default cv9b) on
# LAN_NET.0/24 (default 10.77.9); HTTP load stays on the namespace's loopback.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
export LAN_PREFIX=${LAN_PREFIX:-cv9b} LAN_NET=${LAN_NET:-10.77.9}
source "$root/tests/vlan/lan.sh"
source "$root/tests/vlan/testbed.sh"

agent_bin=$build/calvora-agent
driver=$build/tests/scan_driver
for tool in "$agent_bin" "$driver"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (scripts/build.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/cv9-bench.XXXXXX)
cleanup() {
  lan_down
  rm -rf "$work"
}
TESTBED_EXIT_TRAP=cleanup
trap cleanup EXIT

rows=()
row() { # MEASURE VALUE GOAL VERDICT
  rows+=("$(printf '%-44s %-26s %-12s %s' "$1" "$2" "$3" "$4")")
}
load() { cut -d' ' -f1 /proc/loadavg; }
section() { echo "== $* (load $(cut -d' ' -f1-3 /proc/loadavg))"; }
calc() { awk "BEGIN {printf \"$1\", $2}"; }
verdict() { # VALUE OP LIMIT
  awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN {ok = (op == "<=") ? v <= l : v >= l; print ok ? "ok" : "MISSED"}'
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# ---- 1. Sweep, and its peers ------------------------------------------------
section "ping sweep"
sweep_out=$(bash "$root/bench/sweep.sh" "$build" 5)
echo "$sweep_out"
sweep_median=$(awk '$1 == "best" {print $9}' <<<"$sweep_out")
sweep_best=$(awk '$1 == "best" {print $2}' <<<"$sweep_out")
row "sweep 254 addresses, median ÷ 2.1 s" "$sweep_median s = $(calc %.2f "$sweep_median / 2.1")" "<= 1.20" \
  "$(verdict "$(calc %.3f "$sweep_median / 2.1")" "<=" 1.2) (best $(calc %.2f "$sweep_best / 2.1"), load $(load))"
while IFS='|' read -r label t r n; do
  row "  peer $label (best)" "$t s = $r" "" "$n hosts found"
done < <(sed -nE 's/^peer (.*): best ([0-9.]+) s = ([0-9.]+) x floor, ([0-9]+) hosts found$/\1|\2|\3|\4/p' <<<"$sweep_out")

# ---- 2. Full scan of the office LAN -----------------------------------------
section "full scan"
testbed_up "$work"
floor=$(calc %.1f "7 * 0.3 + 3 * 1 + 4") # one silent SNMP device: the NAS
: >"$work/fullscan"
for i in 1 2 3; do
  lan_exec agent ip neigh flush dev eth0 nud all
  out=$(lan_exec agent timeout 120 "$driver" scan)
  awk '$1 == "progress" {ms[$2 " " $3] = $5; if ($2 == "ping_sweep" && $3 == 0) s0 = $5}
       END {printf "%.3f %.3f %.3f %.3f %.3f\n", ms["termine 1"] / 1000,
            (ms["ping_sweep 254"] - s0) / 1000,
            (ms["enrichissement 1"] - ms["lecture_arp 0"]) / 1000,
            (ms["decouverte_ssdp 0"] - ms["enrichissement 1"]) / 1000,
            (ms["decouverte_ssdp 1"] - ms["decouverte_ssdp 0"]) / 1000}' <<<"$out" >>"$work/fullscan"
  echo "run $i: total, sweep, identification, enrichment, ssdp (s): $(tail -1 "$work/fullscan")"
done
full_median=$(cut -d' ' -f1 "$work/fullscan" | median)
read -r _ f_sweep f_ident f_enrich f_ssdp < <(awk -v m="$full_median" '$1 == m' "$work/fullscan" | head -1)
row "full scan (7 devices, 1 silent SNMP) ÷ $floor s" "$full_median s = $(calc %.2f "$full_median / $floor")" "<= 1.10" \
  "$(verdict "$(calc %.3f "$full_median / $floor")" "<=" 1.1) (load $(load))"
row "  stages: sweep / ident. / enrich. / ssdp" "$f_sweep / $f_ident / $f_enrich / $f_ssdp s" "" "floor 2.1 / 0 / 3 / 4"
lan_down

# ---- 3. Start-up, memory, API throughput with 250 devices ------------------
section "start-up, memory and API throughput"
lan_up
trap cleanup EXIT
lan_add_host agent 254 02:00:00:00:00:fe
lan_add_host srv 253 02:00:00:00:00:fd
# 250 planted neighbours .1-.250 of five kinds that need no SNMP (so the
# scan is not held 3 s by each): Apple, VMware, Dell (its WMI query fails at
# once here), Microsoft, unlisted. Each has a DNS name served from srv.
vendors=(FC:FC:48 00:0C:29 00:06:5B 00:15:5D 02:00:5E)
ptrs=()
IFS=. read -r o1 o2 o3 <<<"$LAN_NET"
: >"$work/neigh.batch"
for i in $(seq 250); do
  printf 'neigh replace %s.%d lladdr %s:00:%02X:%02X dev eth0 nud permanent\n' "$LAN_NET" "$i" \
    "${vendors[i % 5]}" $((i / 256)) $((i % 256)) >>"$work/neigh.batch"
  printf -v name 'poste-%03d.lan.test' "$i"
  ptrs+=("--ptr-record=$i.$o3.$o2.$o1.in-addr.arpa,$name")
done
lan_spawn srv dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
  --bind-interfaces --listen-address="$(lan_ip srv)" --pid-file= "${ptrs[@]}"
lan_wait_udp srv "$(lan_ip srv)" 53
lan_use_dns agent "$(lan_ip srv)"
ip -n "$(lan_ns agent)" -batch "$work/neigh.batch"

# Start-up to the first answered request (fresh process each run).
mkdir -p "$work/probe/bin"
cp "$agent_bin" "$work/probe/calvora-agent"
printf '#!/bin/sh\nexit 0\n' >"$work/probe/bin/xdg-open"
chmod +x "$work/probe/bin/xdg-open"
probe=$(lan_exec agent env PATH="$work/probe/bin:$PATH" XDG_CONFIG_HOME="$work/probe" \
  timeout 120 "$TESTBED_PYTHON" "$root/bench/startup_probe.py" "$work/probe/calvora-agent" 7)
echo "$probe"
startup_ms=$(awk '$1 == "startup_ms" {print $2}' <<<"$probe" | median)
idle_kb=$(awk '$1 == "startup_ms" {print $4}' <<<"$probe" | median)
anon_kb=$(awk '$1 == "startup_ms" {print $6}' <<<"$probe" | median)
file_kb=$(awk '$1 == "startup_ms" {print $8}' <<<"$probe" | median)
pss_kb=$(awk '$1 == "startup_ms" {print $10}' <<<"$probe" | median)
row "start-up to first answered request (median)" "$startup_ms ms" "<= 50 ms" \
  "$(verdict "$startup_ms" "<=" 50) (load $(load))"
row "resident memory idle (median)" "$(calc %.1f "$idle_kb / 1024") MB" "<= 10 MB" \
  "$(verdict "$(calc %.3f "$idle_kb / 1024")" "<=" 10)"
row "  anonymous / file-backed / proportional" \
  "$(calc %.1f "$anon_kb / 1024") / $(calc %.1f "$file_kb / 1024") / $(calc %.1f "$pss_kb / 1024") MB" "" \
  "file: binary + shared libraries"

# The agent that scans 250 devices and then serves them.
testbed_agent "$work" "$agent_bin"
rss() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$TESTBED_AGENT_PID/status"; }
agent_api POST /api/scan/start >/dev/null
status=""
for _ in $(seq 600); do
  status=$(agent_api GET /api/scan/status)
  jq -e '.termine' <<<"$status" >/dev/null && break
  sleep 0.2
done
devices=$(jq '.equipements | length' <<<"$status")
after_kb=$(rss VmRSS)
peak_kb=$(rss VmHWM)
row "resident memory after a scan of $devices devices" "$(calc %.1f "$after_kb / 1024") MB (peak $(calc %.1f "$peak_kb / 1024"))" \
  "<= 25 MB" "$(verdict "$(calc %.3f "$after_kb / 1024")" "<=" 25)"

# The same status bytes as a static file, served by nginx on the same loopback.
mkdir -p "$work/nginx/www"
agent_api GET /api/scan/status >"$work/nginx/www/status.json"
cat >"$work/nginx/nginx.conf" <<CONF
user root;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  types { application/json json; }
  server { listen 127.0.0.1:8091; root $work/nginx/www; }
}
CONF
lan_spawn agent nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;'
for _ in $(seq 100); do
  lan_exec agent curl -s -o "$work/nginx/check" http://127.0.0.1:8091/status.json && break
  sleep 0.05
done
cmp -s "$work/nginx/check" "$work/nginx/www/status.json" || { echo "nginx does not serve the same bytes" >&2; exit 1; }

wrk_run() { # URL -> "requests/s p99_ms"
  lan_exec agent timeout 30 wrk -t2 -c16 -d4s --latency -H 'Host: localhost:8090' "$1" |
    awk '$1 == "Requests/sec:" {r = $2}
         $1 == "99%" {v = $2; u = v; gsub(/[0-9.]/, "", u); sub(/[a-z]+$/, "", v);
                      p = (u == "us") ? v / 1000 : (u == "s") ? v * 1000 : v}
         END {printf "%.0f %.2f\n", r, p}'
}
: >"$work/wrk"
for round in 1 2 3; do
  a=$(wrk_run "http://127.0.0.1:8090/api/scan/status")
  n=$(wrk_run "http://127.0.0.1:8091/status.json")
  echo "round $round: agent $a, nginx $n (requests/s, p99 ms)"
  echo "$a $n" >>"$work/wrk"
done
# The best round of each: on a shared machine the other load only lowers a
# figure, so the best one is the nearest to what the server can do.
read -r a_rps a_p99 n_rps n_p99 < <(awk '$1 > ar {ar = $1; ap = $2} $3 > nr {nr = $3; np = $4}
  END {printf "%.0f %.2f %.0f %.2f\n", ar, ap, nr, np}' "$work/wrk")
size=$(stat -c %s "$work/nginx/www/status.json")
ratio=$(calc %.2f "$a_rps / $n_rps")
row "/api/scan/status, $devices devices ($size B): agent" "$a_rps req/s, p99 $a_p99 ms" "" "best of 3 × 4 s, wrk -t2 -c16"
row "  same bytes from nginx" "$n_rps req/s, p99 $n_p99 ms" "" ""
row "  ratio agent ÷ nginx" "$ratio" ">= 0.50" "$(verdict "$ratio" ">=" 0.5) (load $(load))"
row "resident memory after the load" "$(calc %.1f "$(rss VmRSS) / 1024") MB" "" ""
lan_down

# ---- 4. Vendor table, sizes ---------------------------------------------------
section "vendor table and sizes"
: >"$work/oui"
for _ in $(seq 7); do "$driver" oui | awk '$1 == "oui_load_ms" {w = $2} $1 == "oui_load_cpu_ms" {print w, $2}' >>"$work/oui"; done
oui_ms=$(cut -d' ' -f1 "$work/oui" | median)
oui_cpu=$(cut -d' ' -f2 "$work/oui" | median)
row "vendor table load (median of 7)" "$oui_ms ms (cpu $oui_cpu ms)" "<= 5 ms" \
  "$(verdict "$oui_ms" "<=" 5) (cpu: $(verdict "$oui_cpu" "<=" 5), load $(load))"
stripped=$work/calvora-agent.stripped
strip -o "$stripped" "$agent_bin"
row "binary size (as built / stripped)" "$(calc %.1f "$(stat -c %s "$agent_bin") / 1048576") / $(calc %.1f "$(stat -c %s "$stripped") / 1048576") MB" "" ""
for exe in "$root/build-win/calvora-agent.exe" "$(dirname "$build")/build-win/calvora-agent.exe"; do
  if [ -f "$exe" ]; then
    row ".exe size" "$(calc %.1f "$(stat -c %s "$exe") / 1048576") MB" "" ""
    break
  fi
done

echo
printf '%-44s %-26s %-12s %s\n' "measure" "value" "goal" "verdict"
printf '%s\n' "${rows[@]}"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
