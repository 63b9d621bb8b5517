#!/usr/bin/env python3
"""Sends one SNMP v2c GetRequest to an agent and prints the reply datagram as
hex lines, the form of the fixtures under tests/fixtures/snmp/.

usage: record_snmp_reply.py HOST PORT COMMUNITY REQUEST_ID OID [OID...]
Only for agents on loopback or inside a test network namespace."""
import socket
import sys


def length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, content):
    return bytes([tag]) + length(len(content)) + content


def integer(v):
    return tlv(0x02, v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big", signed=True))


def oid(text):
    arcs = [int(a) for a in text.strip(".").split(".")]
    out = bytearray()
    for v in [arcs[0] * 40 + arcs[1]] + arcs[2:]:
        groups = [v & 0x7F]
        v >>= 7
        while v:
            groups.insert(0, 0x80 | (v & 0x7F))
            v >>= 7
        out += bytes(groups)
    return tlv(0x06, bytes(out))


def main():
    host, port, community, request_id = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    binds = b"".join(tlv(0x30, oid(o) + tlv(0x05, b"")) for o in sys.argv[5:])
    pdu = integer(request_id) + integer(0) + integer(0) + tlv(0x30, binds)
    msg = tlv(0x30, integer(1) + tlv(0x04, community.encode()) + tlv(0xA0, pdu))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(2)
        s.connect((host, port))
        s.send(msg)
        reply = s.recv(65535)
    for i in range(0, len(reply), 16):
        print(" ".join(f"{b:02x}" for b in reply[i:i + 16]))


if __name__ == "__main__":
    main()
