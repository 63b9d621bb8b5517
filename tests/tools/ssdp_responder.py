#!/usr/bin/env python3
"""SSDP device double, for tests run inside network namespaces.

Joins 239.255.255.250 on the interface that holds --iface-ip, listens on
UDP port 1900, and answers every M-SEARCH by unicast to its sender with the
given replies, in order: each --reply-file is sent as one datagram, byte for
byte (recorded replies, NOTIFY requests or anything else). --delay-ms waits
before each reply. Each search received is appended to --log as one JSON
line {"from": "ip:port", "size": N, "text": "..."}. --ready-file is created
once the group is joined. Runs until killed.
"""
import argparse
import json
import socket
import struct
import sys
import time

GROUP = "239.255.255.250"
PORT = 1900


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--iface-ip", required=True, help="IPv4 address of the interface that joins the group")
    p.add_argument("--reply-file", action="append", default=[], help="one reply datagram (repeatable)")
    p.add_argument("--delay-ms", type=int, default=0)
    p.add_argument("--log")
    p.add_argument("--ready-file")
    args = p.parse_args()

    replies = []
    for path in args.reply_file:
        with open(path, "rb") as f:
            replies.append(f.read())

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", PORT))
    mreq = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(args.iface_ip))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    if args.ready_file:
        open(args.ready_file, "w").close()

    while True:
        data, sender = sock.recvfrom(65535)
        if not data.startswith(b"M-SEARCH "):
            continue
        if args.log:
            entry = {"from": "%s:%d" % sender, "size": len(data), "text": data.decode("latin-1")}
            with open(args.log, "a") as log:
                log.write(json.dumps(entry) + "\n")
        for reply in replies:
            if args.delay_ms:
                time.sleep(args.delay_ms / 1000.0)
            sock.sendto(reply, sender)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(0)
