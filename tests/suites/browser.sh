#!/usr/bin/env bash
# The page in Debian's headless Chromium, driven by playwright-core, against
# the real agent. Node, the browser and every agent the tests start run in
# the workstation namespace of the office LAN (tests/vlan/testbed.sh, plus a
# host whose SNMP name and description hold markup), so that the scans are
# real and nothing reaches this machine's own network.
#   bash tests/suites/browser.sh BUILD_DIR
# Screenshots of the finished page: BUILD_DIR/browser-artifacts/.
# Namespace prefix and subnet: LAN_PREFIX / LAN_NET (see tests/vlan/lan.sh).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tests_dir=$root/tests/browser
: "${LAN_PREFIX:=cv6}"
: "${LAN_NET:=10.77.6}"
# shellcheck source=../vlan/lan.sh
source "$root/tests/vlan/lan.sh"
# shellcheck source=../vlan/testbed.sh
source "$root/tests/vlan/testbed.sh"
TESTBED_NB=12
TESTBED_SCAN_ID=345

if [ ! -d "$tests_dir/node_modules/playwright-core" ]; then
  echo "browser: playwright-core is missing; run scripts/setup.sh" >&2
  exit 1
fi
[ -x /usr/bin/chromium ] || { echo "browser: /usr/bin/chromium is missing; run scripts/setup.sh" >&2; exit 1; }
default_url=$(sed -n 's/^CALVORA_DEFAULT_API_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$default_url" ] || { echo "browser: CALVORA_DEFAULT_API_URL not in $build/CMakeCache.txt" >&2; exit 1; }

artifacts=$build/browser-artifacts
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
work=$(mktemp -d /tmp/cv6-browser.XXXXXX)
mkdir "$work/home" # Chromium's own files (dconf, crash reports) go there

cleanup() {
  lan_down
  rm -rf "$work"
}
TESTBED_EXIT_TRAP=cleanup
trap cleanup EXIT
mkdir "$work/lan"
testbed_up "$work/lan"
lan_add_host balise 70 00:00:0C:00:00:46 # Cisco: reseau, asked over SNMP
lan_spawn balise bash "$root/tests/vlan/devices/start_snmpd.sh" markup "$(lan_ip balise)" 161 "$work/lan/snmpd-balise"
lan_wait_udp balise "$(lan_ip balise)" 161

failures=0
for file in settings progress scan; do
  echo "== browser: $file"
  if ! lan_exec agent env -C "$tests_dir" \
    CALVORA_AGENT="$build/calvora-agent" CALVORA_DEFAULT_API_URL="$default_url" \
    CALVORA_ARTIFACTS="$artifacts" CENTRAL_URL="http://$(lan_ip srv)/api/scan.php" CENTRAL_LOG="$work/lan/central.log" \
    AGENT_CIDR="$(lan_ip agent)/24" LAN_NET="$LAN_NET" TMPDIR="$work" HOME="$work/home" \
    timeout 300 node --test "$file.test.mjs"; then
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "browser: $failures test file(s) failed" >&2
  exit 1
fi
echo "browser: ok (screenshots in $artifacts)"
