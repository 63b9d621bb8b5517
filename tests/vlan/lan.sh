# Virtual LAN test bed: an isolated /24 built from network namespaces joined
# by a bridge. Nothing is attached to the machine's own network. Source it:
#
#   LAN_PREFIX=cva LAN_NET=10.77.0 source tests/vlan/lan.sh
#   lan_up                                   # bridge namespace; sets the EXIT trap
#                                            # to lan_down (a suite with its own
#                                            # trap calls lan_down from it)
#   lan_add_host agent 10 02:00:00:00:00:0a  # namespace cva-agent, 10.77.0.10/24
#   lan_exec agent ping -c1 10.77.0.1        # a command inside a host
#   lan_spawn printer some-daemon --flag     # a background service, killed at teardown
#   lan_dns box printer=imprimante.lan.test  # PTR records served from host "box"
#   lan_use_dns agent box                    # the agent's resolver is "box"
#   lan_down                                 # also run by the EXIT trap
#
# Settings (environment):
#   LAN_PREFIX  namespace name prefix (default "cva"); every namespace is
#               "$LAN_PREFIX-br" or "$LAN_PREFIX-<host>"
#   LAN_NET     first three octets of the /24 (default "10.77.0")
#
# Device personalities (SNMP agents, SSDP responders, HTTP doubles...) are
# services started in a host with lan_spawn; keep one function per kind
# below lan_dns.

: "${LAN_PREFIX:=cva}"
: "${LAN_NET:=10.77.0}"

LAN_BRIDGE_NS="$LAN_PREFIX-br"
LAN_HOSTS=()    # host names, in the order added
LAN_PIDS=()     # "pid:starttime" of every service started
LAN_ETC_DIRS=() # /etc/netns/<ns> folders made for resolvers

lan_ns() { echo "$LAN_PREFIX-$1"; }

# IP of a host added with lan_add_host.
lan_ip() {
  local var="LAN_IP_${1//[^A-Za-z0-9_]/_}"
  echo "${!var}"
}

lan_log() { echo "lan: $*" >&2; }

# Start time of a process (field 22 of /proc/PID/stat), to tell it from a
# later process that got the same PID.
lan__starttime() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

lan_up() {
  case "$LAN_NET" in 10.77.*) ;; *) lan_log "LAN_NET must lie in 10.77.0.0/16"; return 1 ;; esac
  # Leftovers of an aborted run with the same prefix.
  local ns
  for ns in $(ip netns list | awk '{print $1}' | grep -E "^$LAN_PREFIX-" || true); do
    ip netns del "$ns" 2>/dev/null || true
  done
  trap lan_down EXIT
  trap 'exit 130' INT TERM
  ip netns add "$LAN_BRIDGE_NS"
  ip -n "$LAN_BRIDGE_NS" link set lo up
  ip -n "$LAN_BRIDGE_NS" link add br0 type bridge
  ip -n "$LAN_BRIDGE_NS" link set br0 up
}

# lan_add_host NAME LAST_OCTET MAC: a namespace with eth0 on the bridge.
lan_add_host() {
  local name=$1 octet=$2 mac=$3
  local ns port
  ns=$(lan_ns "$name")
  port="p${#LAN_HOSTS[@]}"
  ip netns add "$ns"
  LAN_HOSTS+=("$name")
  printf -v "LAN_IP_${name//[^A-Za-z0-9_]/_}" '%s' "$LAN_NET.$octet"
  ip -n "$LAN_BRIDGE_NS" link add "$port" type veth peer name eth0 netns "$ns"
  ip -n "$LAN_BRIDGE_NS" link set "$port" master br0 up
  ip -n "$ns" link set lo up
  ip -n "$ns" link set eth0 address "$mac"
  ip -n "$ns" addr add "$LAN_NET.$octet/24" dev eth0
  ip -n "$ns" link set eth0 up
  # Multicast sends (SSDP) need a route, or they fail with ENETUNREACH.
  ip -n "$ns" route add 224.0.0.0/4 dev eth0
}

# lan_exec NAME CMD...: runs CMD inside host NAME (with its resolver).
lan_exec() {
  local ns
  ns=$(lan_ns "$1")
  shift
  ip netns exec "$ns" "$@"
}

# lan_spawn NAME CMD...: starts CMD in the background inside host NAME; its
# PID is left in LAN_LAST_PID and it is killed at teardown.
lan_spawn() {
  local ns
  ns=$(lan_ns "$1")
  shift
  ip netns exec "$ns" "$@" </dev/null >/dev/null 2>&1 &
  LAN_LAST_PID=$!
  local start
  start=$(lan__starttime "$LAN_LAST_PID") || start=gone
  LAN_PIDS+=("$LAN_LAST_PID:$start")
}

# lan_kill PID: kills a service started by lan_spawn, if it is still that one.
lan_kill() {
  local entry pid start
  for entry in "${LAN_PIDS[@]}"; do
    pid=${entry%%:*}
    start=${entry#*:}
    [ "$pid" = "$1" ] || continue
    if [ "$(lan__starttime "$pid" 2>/dev/null)" = "$start" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}

# lan_wait_udp NAME IP PORT: waits (up to 5 s) for a UDP socket bound there.
lan_wait_udp() {
  local i
  for i in $(seq 50); do
    lan_exec "$1" ss -lunH "src $2:$3" 2>/dev/null | grep -q . && return 0
    sleep 0.1
  done
  lan_log "nothing listens on udp $2:$3 in $1"
  return 1
}

# lan_dns NAME HOST=FQDN...: dnsmasq in host NAME answering PTR queries for
# the given hosts (by their lan_add_host names) and nothing else.
lan_dns() {
  local name=$1
  shift
  local ip args=() pair host fqdn a b c d
  ip=$(lan_ip "$name")
  for pair in "$@"; do
    host=${pair%%=*}
    fqdn=${pair#*=}
    IFS=. read -r a b c d <<<"$(lan_ip "$host")"
    args+=("--ptr-record=$d.$c.$b.$a.in-addr.arpa,$fqdn")
  done
  lan_spawn "$name" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
    --bind-interfaces --listen-address="$ip" --pid-file= "${args[@]}"
  lan_wait_udp "$name" "$ip" 53
}

# lan_use_dns CLIENT SERVER_IP: the resolver of CLIENT (for processes started
# with lan_exec) is SERVER_IP.
lan_use_dns() {
  local dir
  dir="/etc/netns/$(lan_ns "$1")"
  mkdir -p "$dir"
  LAN_ETC_DIRS+=("$dir")
  printf 'nameserver %s\noptions timeout:5 attempts:2\n' "$2" >"$dir/resolv.conf"
}


# lan_dns_silent NAME: a DNS server in host NAME that takes every query and
# never answers (it forwards them to an address where nothing lives), so
# that lookups hang until the client's own timeout.
lan_dns_silent() {
  local ip
  ip=$(lan_ip "$1")
  lan_spawn "$1" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
    --bind-interfaces --listen-address="$ip" --pid-file= --server="$LAN_NET.253"
  lan_wait_udp "$1" "$ip" 53
}

lan_down() {
  local entry
  for entry in "${LAN_PIDS[@]}"; do lan_kill "${entry%%:*}"; done
  LAN_PIDS=()
  local name
  for name in "${LAN_HOSTS[@]}"; do ip netns del "$(lan_ns "$name")" 2>/dev/null || true; done
  LAN_HOSTS=()
  ip netns del "$LAN_BRIDGE_NS" 2>/dev/null || true
  local dir
  for dir in "${LAN_ETC_DIRS[@]}"; do rm -rf -- "$dir"; done
  LAN_ETC_DIRS=()
}
