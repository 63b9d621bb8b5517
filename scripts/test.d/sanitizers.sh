#!/usr/bin/env bash
# The unit suite again under AddressSanitizer + UBSan (build-asan) and under
# ThreadSanitizer (build-tsan), clang, warnings as errors. Prints how long
# each configuration takes to build and to run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for kind in address thread; do
  case $kind in address) dir=$root/build-asan ;; thread) dir=$root/build-tsan ;; esac
  BUILD_DIR=$dir bash "$root/scripts/sanitized_build.sh" "$kind"
  start=$(date +%s)
  ctest --test-dir "$dir" -L unit -j2 --output-on-failure | tail -n 3
  echo "unit suite under $kind: $(($(date +%s) - start)) s"
done
