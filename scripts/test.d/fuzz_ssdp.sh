#!/usr/bin/env bash
# Fuzzes the SSDP reply parser for a short while (libFuzzer + AddressSanitizer
# + UBSan), starting from the recorded datagrams. FUZZ_SECONDS sets the time.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build-fuzz
mkdir -p "$out/corpus"
cp "$root"/tests/fixtures/ssdp/*.txt "$out/corpus/"
clang++ -std=c++20 -O1 -g -include utility -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" -I"$root/build/generated" \
  "$root/tests/fuzz/ssdp_head_fuzz.cpp" "$root/src/discovery/ssdp.cpp" -o "$out/ssdp_head_fuzz"
"$out/ssdp_head_fuzz" -max_total_time="${FUZZ_SECONDS:-20}" -max_len=4096 -print_final_stats=1 \
  "$out/corpus" 2>&1 | tail -n 5
