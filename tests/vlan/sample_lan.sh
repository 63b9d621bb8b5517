# A small office LAN with sample devices, on top of lan.sh (source that
# first, then this file):
#
#   source tests/vlan/lan.sh; source tests/vlan/sample_lan.sh
#   lan_up
#   sample_lan_up WORK_DIR                 # hosts, device services, the LAN's DNS
#   sample_agent_home HOME build/calvora-agent
#   sample_agent_spawn HOME                # the agent in host "agent"
#
# Hosts (last octet, vendor by MAC prefix, what answers):
#   agent     .10  none      the technician's workstation, where the agent runs
#   box       .1   Netgear   internet box; serves the LAN's DNS (PTR records)
#   calvora   .5   none      double of the central service, HTTP port 80,
#                            answering every upload with "7 devices, scan #345"
#                            (the seven hosts the agent finds here)
#   printer   .20  Canon     snmpd "printer": model, toner 3/8, page counter
#   switch    .21  Cisco     snmpd "switch"
#   nas       .30  Synology  snmpd "nas" (community "nas-prive" only)
#   tv        .40  none      SSDP device (a television), no SNMP
#   poste     .60  Dell      a PC without WMI
# Upload URL of the double: $SAMPLE_API_URL once sample_lan_up has run.

SAMPLE_LAN_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SAMPLE_TOOLS_DIR=$(cd "$SAMPLE_LAN_DIR/../tools" && pwd)
SAMPLE_PYTHON=python3
[ -x /usr/bin/python3 ] && SAMPLE_PYTHON=/usr/bin/python3

# sample_wait_file FILE: waits up to 10 s for FILE to exist.
sample_wait_file() {
  local i
  for i in $(seq 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  lan_log "$1 did not appear"
  return 1
}

# sample_snmpd HOST PERSONALITY WORK_DIR
sample_snmpd() {
  local ip
  ip=$(lan_ip "$1")
  lan_spawn "$1" "$SAMPLE_LAN_DIR/devices/start_snmpd.sh" "$2" "$ip" 161 "$3/snmpd-$1"
  lan_wait_udp "$1" "$ip" 161
}

# sample_central_service HOST WORK_DIR: the central-service double on port 80
# of HOST, answering uploads to /api/scan.php (7 devices, scan #345);
# requests logged in
# WORK_DIR/central.log.
sample_central_service() {
  local ip dir=$2
  ip=$(lan_ip "$1")
  cat >"$dir/central-routes.json" <<'END'
{"/api/scan.php": {"body": "{\"success\":true,\"scan_id\":345,\"nb_equipements\":7}"}}
END
  rm -f "$dir/central.port"
  lan_spawn "$1" "$SAMPLE_PYTHON" "$SAMPLE_TOOLS_DIR/central_service.py" --bind "$ip" --port 80 \
    --port-file "$dir/central.port" --routes "$dir/central-routes.json" --log "$dir/central.log"
  sample_wait_file "$dir/central.port"
  SAMPLE_API_URL="http://$ip/api/scan.php"
}

# sample_ssdp_device HOST TEMPLATE WORK_DIR: an SSDP responder in HOST
# answering with TEMPLATE (@ADDR@ replaced by the host's address).
sample_ssdp_device() {
  local ip dir=$3
  ip=$(lan_ip "$1")
  sed "s|@ADDR@|$ip|g" "$2" >"$dir/ssdp-$1.txt"
  rm -f "$dir/ssdp-$1.ready"
  lan_spawn "$1" "$SAMPLE_PYTHON" "$SAMPLE_TOOLS_DIR/ssdp_responder.py" --iface-ip "$ip" \
    --reply-file "$dir/ssdp-$1.txt" --ready-file "$dir/ssdp-$1.ready"
  local i
  for i in $(seq 100); do
    [ -e "$dir/ssdp-$1.ready" ] && return 0
    sleep 0.1
  done
  lan_log "SSDP device $1 did not start"
  return 1
}

# sample_lan_up WORK_DIR [EXTRA_PTR...]: the hosts and their services. The
# EXTRA_PTR arguments (HOST=NAME) add PTR records for hosts the caller adds
# before this call.
sample_lan_up() {
  local dir=$1
  shift
  mkdir -p "$dir"
  lan_add_host agent 10 02:00:00:00:00:0a
  lan_add_host box 1 00:09:5B:00:00:01
  lan_add_host calvora 5 02:00:00:00:00:05
  lan_add_host printer 20 00:00:85:00:00:14
  lan_add_host switch 21 00:00:0C:00:00:15
  lan_add_host nas 30 00:11:32:00:00:1E
  lan_add_host tv 40 02:00:00:00:00:28
  lan_add_host poste 60 00:06:5B:00:00:3C
  lan_dns box printer=imprimante-compta.bureau.lan nas=nas.bureau.lan poste=poste-accueil.bureau.lan \
    calvora=calvora.bureau.lan agent=poste-technicien.bureau.lan "$@"
  lan_use_dns agent "$(lan_ip box)"
  sample_snmpd printer printer "$dir"
  sample_snmpd switch switch "$dir"
  sample_snmpd nas nas "$dir"
  sample_ssdp_device tv "$SAMPLE_LAN_DIR/devices/ssdp_tv.txt.in" "$dir"
  sample_central_service calvora "$dir"
}

# sample_agent_home DIR BINARY: a folder holding a copy of the agent (it keeps
# config.json beside itself) and a stand-in for xdg-open, so that starting
# the agent opens no browser inside the namespace; the URL it would open is
# appended to DIR/browser.log.
sample_agent_home() {
  local dir=$1
  mkdir -p "$dir/bin"
  cp "$2" "$dir/calvora-agent"
  cat >"$dir/bin/xdg-open" <<END
#!/bin/sh
echo "\$1" >>"$dir/browser.log"
END
  chmod +x "$dir/bin/xdg-open"
}

# sample_agent_spawn HOME: starts the agent of HOME (see sample_agent_home) in
# host "agent", without proxy settings and with its sealing key in HOME/xdg,
# and waits until it answers. Its PID
# is left in SAMPLE_AGENT_PID.
sample_agent_spawn() {
  local home=$1
  lan_spawn agent env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
    PATH="$home/bin:$PATH" XDG_CONFIG_HOME="$home/xdg" "$home/calvora-agent"
  SAMPLE_AGENT_PID=$LAN_LAST_PID
  local i
  for i in $(seq 100); do
    lan_exec agent curl -s -o /dev/null http://localhost:8090/api/scan/status && return 0
    sleep 0.1
  done
  lan_log "the agent does not answer on localhost:8090"
  return 1
}
