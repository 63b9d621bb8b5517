#!/usr/bin/env bash
# Ping sweep of a /24 on the virtual LAN (a few live hosts, the rest dead):
# prints each run's time and its ratio to the floor of 7 waves x 0.3 s, then
# the same discovery by `nmap -sn` and `arp-scan` on the same LAN, as peers
# (when installed; scripts/packages/bench.txt).
#   bash bench/sweep.sh BUILD_DIR [RUNS]
# Namespace prefix and subnet: LAN_PREFIX / LAN_NET (see tests/vlan/lan.sh).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/vlan/lan.sh"

lan_up
lan_add_host agent 10 02:00:00:00:00:0a
lan_add_host box 1 00:09:5B:00:00:01
lan_add_host printer 20 00:00:85:00:00:14
lan_add_host nas 30 00:11:32:00:00:1E
lan_add_host pc 60 00:06:5B:00:00:3C

floor=2.1
times=()
for i in $(seq "$runs"); do
  lan_exec agent ip neigh flush dev eth0 nud all
  out=$(lan_exec agent "$build/tests/scan_driver" sweep)
  t=$(awk '$1 == "sweep_seconds" {print $2}' <<<"$out")
  cpu=$(awk '$1 == "cpu_seconds" {print $2}' <<<"$out")
  times+=("$t")
  awk -v t="$t" -v c="$cpu" -v f="$floor" -v i="$i" \
    'BEGIN {printf "run %d: sweep %.3f s = %.2f x floor (cpu %.2f s)\n", i, t, t / f, c}'
done
printf '%s\n' "${times[@]}" | sort -n | awk -v f="$floor" '{a[NR] = $1}
  END {m = a[int((NR + 1) / 2)]; printf "best %.3f s = %.2f x floor; median %.3f s = %.2f x floor (floor %.1f s)\n", a[1], a[1] / f, m, m / f, f}'

# Peers: the best of RUNS runs each, with the number of hosts they found.
peer() { # LABEL COMMAND... (its output counted by the caller's pattern in $pattern)
  local label=$1 best="" found="" start end i
  shift
  for i in $(seq "$runs"); do
    lan_exec agent ip neigh flush dev eth0 nud all
    start=$(date +%s.%N)
    out=$(lan_exec agent timeout 60 "$@" 2>&1) || true
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}')
    found=$(grep -cE "$pattern" <<<"$out" || true)
    best=$(awk -v a="$best" -v b="$t" 'BEGIN {print (a == "" || b < a) ? b : a}')
  done
  awk -v l="$label" -v t="$best" -v n="$found" -v f="$floor" \
    'BEGIN {printf "peer %s: best %.3f s = %.2f x floor, %d hosts found\n", l, t, t / f, n}'
}
net=$(lan_ip agent)
net=${net%.*}
if command -v nmap >/dev/null; then
  pattern='^Nmap scan report for'
  peer "nmap -sn" nmap -sn -n "$net.0/24"
fi
if command -v arp-scan >/dev/null; then
  pattern="^$net\.[0-9]+[[:space:]]"
  peer "arp-scan" arp-scan -I eth0 -q "$net.0/24"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
