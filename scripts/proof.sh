#!/usr/bin/env bash
# Long reliability run; prints every figure in one table at the end:
#   - each fuzz target for FUZZ_SECONDS (default 300): executions, crashes;
#   - build and run time of the unit suite under ASan+UBSan and TSan;
#   - the hostile LAN (tests/suites/hostile_lan.sh, with the long cases);
#   - the hostile local clients and the kill -9 rounds
#     (tests/suites/hostile_clients.sh, 10 s of slow clients, 30 rounds).
#   scripts/proof.sh [FUZZ_SECONDS]
# Needs root (network namespaces). PROOF_PARTS picks parts among
# "fuzz sanitizers lan clients" (default: all). LAN_PREFIX / LAN_NET choose
# the namespaces and subnet (tests/vlan/lan.sh). Exit status 1 when a limit
# was broken or a part failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
parts=${PROOF_PARTS:-fuzz sanitizers lan clients}
out=$(mktemp /tmp/calvora-proof.XXXXXX)
status=0
has() { [[ " $parts " == *" $1 "* ]]; }

bash "$root/scripts/build.sh" "$root/build" >/dev/null || exit 1

if has fuzz; then
  echo "== fuzz, ${seconds} s per target"
  FUZZ_TABLE=$out bash "$root/scripts/fuzz.sh" "$seconds" || status=1
fi
if has sanitizers; then
  echo "== unit suite under sanitizers"
  bash "$root/scripts/test.d/sanitizers.sh" 2>&1 | tee -a "$out.san" || status=1
  sed -n 's/^build \(address\|thread\): \([0-9]*\) s.*/sanitizer build_\1_s \2/p;
          s/^unit suite under \(address\|thread\): \([0-9]*\) s/sanitizer unit_\1_s \2/p' "$out.san" >>"$out"
fi
run_suite() { # NAME SCRIPT ENV...
  local name=$1 script=$2
  shift 2
  echo "== $name"
  env "$@" bash "$script" "$root/build" 2>&1 | tee "$out.$name" | grep -v '^figure ' || true
  grep -q "^$name: ok" "$out.$name" || status=1
  sed -n "s/^figure /$name /p" "$out.$name" >>"$out"
}
has lan && run_suite hostile_lan "$root/tests/suites/hostile_lan.sh" HOSTILE_FULL=1 SSDP_FLOOD=8000
has clients && run_suite hostile_clients "$root/tests/suites/hostile_clients.sh" HOSTILE_SLOW_S=10 KILL_ROUNDS=30

echo
echo "== figures"
awk '
  $1 == "fuzz" {printf "%-16s %-38s %14s %10s  %s\n", "fuzz", $2 " executions (" $3 " s)", $4, "-", ($7 == 0 ? "no crash" : "CRASH"); next}
  $1 == "sanitizer" {printf "%-16s %-38s %14s %10s\n", "sanitizers", $2, $3, "-"; next}
  {verdict = ($4 == "-" ? "" : (($3 + 0 <= $4 + 0) ? "ok" : "OVER"))
   printf "%-16s %-38s %14s %10s  %s\n", $1, $2, $3, $4, verdict}' "$out"
rm -f "$out" "$out".*
exit "$status"
