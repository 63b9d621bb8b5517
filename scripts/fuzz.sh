#!/usr/bin/env bash
# Runs every libFuzzer target (tests/fuzz/*_fuzz.cpp) for SECONDS each, from
# its committed seeds (tests/fuzz/corpus/<name>/), and prints one line per
# target: executions, speed, corpus size and crashes.
#   scripts/fuzz.sh SECONDS [NAME...]        (NAME: snmp_response, arp_line...)
# Builds build-asan first (scripts/sanitized_build.sh address). New inputs go
# to build-asan/fuzz/<name>/corpus, crash inputs to build-asan/fuzz/<name>/.
# Exit status 1 when a target crashed (libFuzzer stops at the first crash).
# FUZZ_TABLE=FILE also appends the lines to FILE (scripts/proof.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz.sh SECONDS [NAME...]}
shift
build=${BUILD_DIR:-$root/build-asan}
BUILD_DIR=$build bash "$root/scripts/sanitized_build.sh" address

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in "$root"/tests/fuzz/*_fuzz.cpp; do
    n=$(basename "$src" .cpp)
    names+=("${n%_fuzz}")
  done
fi

crashed=0
printf '%-16s %8s %12s %10s %8s %8s\n' target seconds executions exec/s corpus crashes
for name in "${names[@]}"; do
  bin="$build/tests/fuzz/${name}_fuzz"
  work="$build/fuzz/$name"
  mkdir -p "$work/corpus"
  seeds="$root/tests/fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=$work/corpus
  status=0
  # Per input: 10 s and 2 GiB at most; inputs up to 64 KiB (a UDP datagram).
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$work/log" 2>&1 || status=$?
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$work/log")
  speed=$(awk '/stat::average_exec_per_sec/ {print $2}' "$work/log")
  size=$(find "$work/corpus" "$seeds" -type f | wc -l)
  crashes=0
  if [ "$status" -ne 0 ]; then
    crashes=1
    crashed=1
  fi
  line=$(printf '%-16s %8s %12s %10s %8s %8s' "$name" "$seconds" "${execs:-?}" "${speed:-?}" "$size" "$crashes")
  echo "$line"
  [ -z "${FUZZ_TABLE:-}" ] || echo "fuzz $line" >>"$FUZZ_TABLE"
  if [ "$status" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|Test unit written|==[0-9]+==' "$work/log" | head -n 8 >&2 || true
  fi
done
exit "$crashed"
