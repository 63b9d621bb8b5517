#!/usr/bin/env bash
# Configures and builds one checked configuration with clang:
#   scripts/sanitized_build.sh address   -> build-asan (ASan + UBSan, with the fuzz targets)
#   scripts/sanitized_build.sh thread    -> build-tsan (ThreadSanitizer)
# The folder can be changed with BUILD_DIR. Prints the build's wall time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?address or thread}
case "$kind" in
  address) dir=${BUILD_DIR:-$root/build-asan}; extra=(-DCALVORA_FUZZ=ON) ;;
  thread) dir=${BUILD_DIR:-$root/build-tsan}; extra=() ;;
  *) echo "usage: $0 address|thread" >&2; exit 2 ;;
esac
start=$(date +%s)
CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$dir" -DCMAKE_CXX_COMPILER=clang++ \
  -DCALVORA_SANITIZE="$kind" "${extra[@]}" >/dev/null
echo "build $kind: $(($(date +%s) - start)) s ($dir)"
