#!/usr/bin/env python3
"""Start-up of the agent to its first answered request, and its idle memory.

  startup_probe.py AGENT RUNS

Run it inside a network namespace of its own (bench/run.sh does): each run
starts AGENT (a copy beside its own config.json), polls
GET /api/scan/status on 127.0.0.1:8090 every millisecond until a whole
200 answer arrives, reads the agent's resident memory, and ends it. Prints
one line per run, "startup_ms T rss_kb R anon_kb A file_kb F pss_kb P"
(resident memory in all, its anonymous and its file-backed parts, the latter
mostly shared libraries that other processes map too, and the proportional
share, which splits each shared page among the processes that map it).
"""
import os
import socket
import subprocess
import sys
import time

REQUEST = b"GET /api/scan/status HTTP/1.1\r\nHost: localhost:8090\r\nConnection: close\r\n\r\n"


def answered():
    try:
        with socket.create_connection(("127.0.0.1", 8090), timeout=1) as s:
            s.sendall(REQUEST)
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            return data.startswith(b"HTTP/1.1 200") and data.endswith(b"}\n")
    except OSError:
        return False


def memory_kb(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, value = line.partition(":")
            fields[name] = value.split()[0] if value.split() else ""
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            name, _, value = line.partition(":")
            if name == "Pss":
                fields["Pss"] = value.split()[0]
    return [int(fields.get(k, -1)) for k in ("VmRSS", "RssAnon", "RssFile", "Pss")]


def main():
    agent, runs = sys.argv[1], int(sys.argv[2])
    for _ in range(runs):
        start = time.monotonic()
        proc = subprocess.Popen([agent], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            while not answered():
                if proc.poll() is not None or time.monotonic() - start > 10:
                    print("erreur the agent never answered", flush=True)
                    return 1
                time.sleep(0.001)
            elapsed = (time.monotonic() - start) * 1000
            time.sleep(0.2)  # the browser launcher has come and gone
            print("startup_ms %.1f rss_kb %d anon_kb %d file_kb %d pss_kb %d" % (elapsed, *memory_kb(proc.pid)), flush=True)
        finally:
            proc.kill()
            proc.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
