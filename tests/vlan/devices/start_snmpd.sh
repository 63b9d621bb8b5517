#!/usr/bin/env bash
# Starts Net-SNMP's snmpd in the foreground as one device personality:
#   start_snmpd.sh PERSONALITY ADDR PORT DIR
# PERSONALITY is printer, switch, nas or markup (PERSONALITY.conf.in beside this
# script); DIR receives snmpd.conf, the log, the pid file and the persistent
# state. The process becomes snmpd itself (exec), so its pid is the agent's.
# In the virtual LAN: ip netns exec NS start_snmpd.sh printer 10.77.x.y 161 DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
personality=$1 addr=$2 port=$3 dir=$4
template="$here/$personality.conf.in"
[ -f "$template" ] || { echo "unknown personality: $personality" >&2; exit 2; }
mkdir -p "$dir/state"
sed -e "s|@ADDR@|$addr|g" -e "s|@PORT@|$port|g" -e "s|@PERSISTENT_DIR@|$dir/state|g" \
  "$template" >"$dir/snmpd.conf"
# -C: no other configuration file; -m "": no MIB files; -I -smux: no SMUX
# listener on TCP 199, so several agents can run side by side.
PATH=$PATH:/usr/sbin
exec snmpd -f -C -c "$dir/snmpd.conf" -m "" -I -smux -Lf "$dir/snmpd.log" -p "$dir/snmpd.pid"
