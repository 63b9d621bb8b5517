#!/usr/bin/env python3
"""SSDP flood, for tests run inside network namespaces only. Joins
239.255.255.250 on the interface holding --iface-ip; on each M-SEARCH it
sends --count datagrams by unicast to the searcher, spread over --spread-s
seconds, from each of the --source addresses in turn (addresses of this
host). The datagrams mix valid replies (SERVER/LOCATION), replies without
SERVER, garbage, heads never closed, 64 KiB datagrams and NOTIFY requests.
Writes {"sent": N, "bytes": B} to --stats when a flood ends. Runs until
killed.
"""
import argparse
import json
import os
import random
import socket
import struct
import time

GROUP = "239.255.255.250"


def datagrams(i):
    kinds = [
        b"HTTP/1.1 200 OK\r\nSERVER: Flood/1.0 UPnP/1.0 router%d\r\nLOCATION: http://x/%d.xml\r\n"
        b"USN: uuid:%d\r\n\r\n" % (i, i, i),
        b"HTTP/1.1 200 OK\r\nLOCATION: http://x/%d.xml\r\n\r\n" % i,
        os.urandom(random.randint(1, 1500)),
        b"HTTP/1.1 200 OK\r\nSERVER: never closed " + b"A" * 3000,
        b"HTTP/1.1 200 OK\r\nX: " + b"B" * 65000 + b"\r\n\r\n",
        b"NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\n\r\n",
        b"HTTP/1.1 200 OK\r\n" + b"H: v\r\n" * 600 + b"\r\n",
    ]
    return kinds[i % len(kinds)]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--iface-ip", required=True)
    p.add_argument("--source", action="append", required=True)
    p.add_argument("--count", type=int, default=5000)
    p.add_argument("--spread-s", type=float, default=3.5)
    p.add_argument("--stats")
    p.add_argument("--ready-file")
    args = p.parse_args()

    listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listen.bind(("0.0.0.0", 1900))
    mreq = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(args.iface_ip))
    listen.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    senders = []
    for ip in args.source:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((ip, 0))
        senders.append(s)
    if args.ready_file:
        open(args.ready_file, "w").close()

    while True:
        data, searcher = listen.recvfrom(65535)
        if not data.startswith(b"M-SEARCH "):
            continue
        sent = size = 0
        start = time.monotonic()
        for i in range(args.count):
            due = start + args.spread_s * i / args.count
            pause = due - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            d = datagrams(i)
            try:
                senders[i % len(senders)].sendto(d, searcher)
                sent += 1
                size += len(d)
            except OSError:
                pass
        if args.stats:
            with open(args.stats, "w") as f:
                json.dump({"sent": sent, "bytes": size}, f)


if __name__ == "__main__":
    main()
