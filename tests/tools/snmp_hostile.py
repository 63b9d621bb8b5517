#!/usr/bin/env python3
"""Hostile SNMP agent, for tests run inside network namespaces (or on
loopback). Listens on UDP --port (161) of --bind and answers every request
with a burst of bad datagrams: random garbage, a datagram of the largest UDP
size, a v2c Response with another request id, an SNMPv1 reply with the right
id, a reply whose lengths overrun the datagram, a Response (another id) whose
value nests 10 000 levels deep. With --answer it then sends the proper reply
(sysDescr/sysName texts and printer values), so that a client that ignores
the noise still gets its data; without it no valid reply ever comes.
--burst N repeats the noise N times per request. Counts what it sent in
--stats (JSON, rewritten after each request). Runs until killed.
"""
import argparse
import json
import os
import random
import socket


def length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, content):
    return bytes([tag]) + length(len(content)) + content


def integer(v):
    return tlv(0x02, v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big", signed=True))


def read_tlv(data, pos):
    tag = data[pos]
    n = data[pos + 1]
    pos += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(data[pos:pos + k], "big")
        pos += k
    return tag, data[pos:pos + n], pos + n


def parse_request(data):
    """(version, community, request id, [oid content bytes]) of a GetRequest."""
    _, msg, _ = read_tlv(data, 0)
    _, ver, p = read_tlv(msg, 0)
    _, community, p = read_tlv(msg, p)
    _, pdu, _ = read_tlv(msg, p)
    _, rid, p = read_tlv(pdu, 0)
    _, _, p = read_tlv(pdu, p)
    _, _, p = read_tlv(pdu, p)
    _, binds, _ = read_tlv(pdu, p)
    oids, q = [], 0
    while q < len(binds):
        _, bind, q = read_tlv(binds, q)
        _, oid, _ = read_tlv(bind, 0)
        oids.append(oid)
    return int.from_bytes(ver, "big", signed=True), community, int.from_bytes(rid, "big", signed=True), oids


SYS_DESCR = bytes.fromhex("2b06010201010100")
SYS_NAME = bytes.fromhex("2b06010201010500")


def value_for(oid):
    if oid == SYS_DESCR:
        return tlv(0x04, b"Imprimante hostile\r\n")
    if oid == SYS_NAME:
        return tlv(0x04, b"hostile")
    return integer(42)


def response(version, community, rid, binds):
    body = b"".join(tlv(0x30, tlv(0x06, o) + v) for o, v in binds)
    pdu = integer(rid) + integer(0) + integer(0) + tlv(0x30, body)
    return tlv(0x30, integer(version) + tlv(0x04, community) + tlv(0xA2, pdu))


def noise(version, community, rid, oids):
    good = [(o, value_for(o)) for o in oids]
    yield os.urandom(random.randint(1, 1400))
    yield b"\x30\x84\x7f\xff\xff\xff" + os.urandom(65507 - 6)  # largest UDP payload
    yield response(version, community, (rid + 1) & 0x7FFFFFFF, good)  # another request's id
    yield response(0, community, rid, good)  # SNMPv1
    r = response(version, community, rid, good)
    yield r[:-3]  # cut short: the lengths overrun the datagram
    deep = b"\x05\x00"
    for _ in range(10000):  # constructed tags nested 10 000 deep (60 kB)
        deep = b"\x30\x84" + len(deep).to_bytes(4, "big") + deep
    yield response(version, community, (rid + 2) & 0x7FFFFFFF, [(oids[0], deep)])[:65507]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, default=161)
    p.add_argument("--burst", type=int, default=1)
    p.add_argument("--answer", action="store_true")
    p.add_argument("--stats")
    args = p.parse_args()

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.bind, args.port))
    stats = {"requests": 0, "datagrams": 0, "bytes": 0}
    while True:
        data, sender = sock.recvfrom(65535)
        try:
            version, community, rid, oids = parse_request(data)
        except (IndexError, ValueError):
            continue
        stats["requests"] += 1
        out = []
        for _ in range(args.burst):
            out.extend(noise(version, community, rid, oids))
        if args.answer:
            out.append(response(version, community, rid, [(o, value_for(o)) for o in oids]))
        for d in out:
            try:
                sock.sendto(d, sender)
                stats["datagrams"] += 1
                stats["bytes"] += len(d)
            except OSError:
                pass
        if args.stats:
            with open(args.stats + ".tmp", "w") as f:
                json.dump(stats, f)
            os.replace(args.stats + ".tmp", args.stats)


if __name__ == "__main__":
    main()
