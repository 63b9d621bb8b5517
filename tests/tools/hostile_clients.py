#!/usr/bin/env python3
"""Hostile local clients against a running agent, loopback only, every phase
bounded in count and time. Prints one line per figure:

  figure NAME VALUE LIMIT        (LIMIT "-" when the figure is informative)

and "FAIL: ..." lines for broken expectations; exit status 1 if any.

usage: hostile_clients.py --port 8090 --pid AGENT_PID PHASE...
phases: malformed oversized slow concurrent flood saves
  malformed   200 malformed requests, each must get an answer or a close
  oversized   huge request heads and bodies: 431 / 413, never swallowed whole
  slow        50 slow senders (one byte every 0.5 s) for --slow-s seconds
  concurrent  200 connections held open at once for --slow-s seconds
  flood       10 000 status requests on 8 keep-alive connections (start a scan first
              with --start-scan)
  saves       8 clients x 40 settings saves, with a reader checking each answer
During every phase a probe asks /api/scan/status every 0.2 s; the agent
"keeps answering" when every probe gets its 200 within 2 s. The agent's RSS
(from /proc/PID/status) is sampled all along.
"""
import argparse
import http.client
import json
import random
import socket
import sys
import threading
import time

ARGS = None
FAILS = []
HOST = "127.0.0.1"


def fail(text):
    FAILS.append(text)
    print("FAIL: " + text, flush=True)


def figure(name, value, limit="-"):
    print("figure %s %s %s" % (name, value, limit), flush=True)
    if limit != "-" and float(value) > float(limit):
        fail("%s: %s over its limit %s" % (name, value, limit))


def rss_kb():
    try:
        with open("/proc/%d/status" % ARGS.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return 0
    return 0


def threads_of_agent():
    try:
        with open("/proc/%d/status" % ARGS.pid) as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        return 0
    return 0


def request(method, path, body=None, headers=None, timeout=2.0):
    """(status, body) of one request on its own connection."""
    conn = http.client.HTTPConnection(HOST, ARGS.port, timeout=timeout)
    try:
        h = {"Host": "localhost:%d" % ARGS.port}
        h.update(headers or {})
        conn.request(method, path, body=body, headers=h)
        r = conn.getresponse()
        return r.status, r.read()
    finally:
        conn.close()


class Watch:
    """Probes the status route every 0.2 s and samples the RSS, in the background."""

    def __init__(self, name):
        self.name = name
        self.stop = threading.Event()
        self.latencies = []
        self.failures = 0
        self.peak_rss = rss_kb()
        self.peak_threads = threads_of_agent()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop.is_set():
            start = time.monotonic()
            try:
                status, _ = request("GET", "/api/scan/status")
                if status != 200:
                    self.failures += 1
            except OSError:
                self.failures += 1
            self.latencies.append(time.monotonic() - start)
            self.peak_rss = max(self.peak_rss, rss_kb())
            self.peak_threads = max(self.peak_threads, threads_of_agent())
            self.stop.wait(0.2)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()
        worst = max(self.latencies) if self.latencies else 0
        figure(self.name + ".probes", len(self.latencies))
        figure(self.name + ".probe_failures", self.failures, 0)
        figure(self.name + ".probe_max_ms", int(worst * 1000), 2000)
        figure(self.name + ".peak_rss_kb", self.peak_rss, ARGS.rss_limit_kb)
        figure(self.name + ".peak_threads", self.peak_threads)


def raw_exchange(data, timeout=2.0, read_limit=65536):
    """Sends raw bytes; returns what came back before the close or the time limit."""
    s = socket.create_connection((HOST, ARGS.port), timeout=timeout)
    got = b""
    try:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        while len(got) < read_limit:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
    except socket.timeout:
        return None
    except OSError:
        pass
    finally:
        s.close()
    return got


MALFORMED = [
    b"GARBAGE\r\n\r\n",
    b"GET\r\n\r\n",
    b"GET / HTTP/9.9\r\nHost: localhost:8090\r\n\r\n",
    b"GET / HTTP/1.1\r\nHost localhost\r\n\r\n",
    b"GET / HTTP/1.1\r\nHost: localhost:8090\r\nContent-Length: -5\r\n\r\n",
    b"POST /api/config HTTP/1.1\r\nHost: localhost:8090\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nabcde",
    b"POST /api/config HTTP/1.1\r\nHost: localhost:8090\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\nxx\r\n",
    b"\x00\x01\x02\xff\xfe\r\n\r\n",
    b"GET /\x00/etc/passwd HTTP/1.1\r\nHost: localhost:8090\r\n\r\n",
    b"GET /../../etc/passwd HTTP/1.1\r\nHost: localhost:8090\r\n\r\n",
    b"GET " + b"/a" * 4000 + b" HTTP/1.1\r\nHost: localhost:8090\r\n\r\n",
    b"\r\n\r\n\r\n",
    b"GET / HTTP/1.1\r\n Host: folded\r\n\r\n",
    b"G\xc3\xa9T / HTTP/1.1\r\nHost: localhost:8090\r\n\r\n",
]


def phase_malformed():
    answered = closed = hung = 0
    with Watch("malformed"):
        for i in range(200):
            data = MALFORMED[i % len(MALFORMED)] if i < 150 else bytes(random.getrandbits(8) for _ in range(300))
            got = raw_exchange(data)
            if got is None:
                hung += 1
            elif got.startswith(b"HTTP/1."):
                answered += 1
            else:
                closed += 1
    figure("malformed.answered", answered)
    figure("malformed.closed_without_answer", closed)
    figure("malformed.hung", hung, 0)


def phase_oversized():
    cases = {
        "header_1mib": b"GET / HTTP/1.1\r\nHost: localhost:8090\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n",
        "headers_40000": b"GET / HTTP/1.1\r\nHost: localhost:8090\r\n" + b"X-H: v\r\n" * 40000 + b"\r\n",
    }
    with Watch("oversized"):
        for name, data in cases.items():
            start = time.monotonic()
            s = socket.create_connection((HOST, ARGS.port), timeout=5)
            try:
                try:
                    s.sendall(data)
                except OSError:
                    pass  # the agent answered and closed before the end
                got = s.recv(4096)
            except OSError:
                got = b""
            finally:
                s.close()
            status = got.split(b" ")[1].decode() if got.startswith(b"HTTP/1.") else "close"
            figure("oversized.%s_status" % name, status)
            if status not in ("431", "400", "close"):
                fail("oversized %s: %s" % (name, status))
            figure("oversized.%s_ms" % name, int((time.monotonic() - start) * 1000), 5000)
        # Bodies: announced 100 MiB (never sent whole) and 1 MiB chunked.
        for name, head, chunked in (
            ("body_100mib", b"Content-Length: 104857600\r\n", False),
            ("body_chunked_1mib", b"Transfer-Encoding: chunked\r\n", True),
        ):
            start = time.monotonic()
            s = socket.create_connection((HOST, ARGS.port), timeout=5)
            sent = 0
            got = b""
            try:
                s.sendall(b"POST /api/config HTTP/1.1\r\nHost: localhost:8090\r\n" + head + b"\r\n")
                block = (b"%x\r\n" % 65536 + b"{" * 65536 + b"\r\n") if chunked else b"{" * 65536
                s.settimeout(0.5)
                while sent < (1 << 20 if chunked else 100 << 20) and time.monotonic() - start < 5:
                    try:
                        s.sendall(block)
                        sent += 65536
                    except socket.timeout:
                        break
                    except OSError:
                        break
                s.settimeout(5)
                got = s.recv(4096)
            except OSError:
                pass
            finally:
                s.close()
            status = got.split(b" ")[1].decode() if got.startswith(b"HTTP/1.") else "close"
            figure("oversized.%s_status" % name, status)
            figure("oversized.%s_sent_kib" % name, sent // 1024)
            if status != "413":
                fail("oversized %s: %s" % (name, status))


def hold(conns, payload_fn, seconds, stop):
    """Keeps each socket of conns alive, sending payload_fn(i) bytes now and then."""
    i = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end and not stop.is_set():
        for s in conns:
            try:
                s.send(payload_fn(i))
            except OSError:
                pass
        i += 1
        stop.wait(0.5)


def open_many(n):
    conns = []
    for _ in range(n):
        try:
            conns.append(socket.create_connection((HOST, ARGS.port), timeout=2))
        except OSError:
            fail("could not open connection %d" % len(conns))
            break
    return conns


def phase_slow(n, name):
    head = b"POST /api/config HTTP/1.1\r\nHost: localhost:8090\r\nContent-Length: 1000000\r\n\r\n"
    conns = open_many(n)
    stop = threading.Event()
    with Watch(name):
        # One byte every 0.5 s: the head, then a body that never ends in time.
        hold(conns, lambda i: head[i:i + 1] if i < len(head) else b"{", ARGS.slow_s, stop)
    for s in conns:
        s.close()
    figure(name + ".connections", len(conns))


def phase_concurrent():
    conns = open_many(200)
    stop = threading.Event()
    with Watch("concurrent"):
        hold(conns, lambda i: b"", ARGS.slow_s, stop)  # held open, silent
    for s in conns:
        s.close()
    figure("concurrent.connections", len(conns))


def phase_flood():
    if ARGS.start_scan:
        status, body = request("POST", "/api/scan/start", body=b"")
        if status != 200:
            fail("scan start: %d %r" % (status, body))
    total = 10000
    workers = 8
    counts = {"ok": 0, "errors": 0}
    latencies = []
    lock = threading.Lock()
    states = []

    def worker(k):
        conn = http.client.HTTPConnection(HOST, ARGS.port, timeout=5)
        mine = []
        for i in range(total // workers):
            start = time.monotonic()
            try:
                conn.request("GET", "/api/scan/status", headers={"Host": "localhost:%d" % ARGS.port})
                r = conn.getresponse()
                body = r.read()
                ok = r.status == 200
                if ok and i % 200 == 0:
                    doc = json.loads(body)
                    with lock:
                        states.append((doc.get("etape"), doc.get("en_cours")))
            except (OSError, http.client.HTTPException, ValueError):
                ok = False
                conn.close()
                conn = http.client.HTTPConnection(HOST, ARGS.port, timeout=5)
            mine.append(time.monotonic() - start)
            with lock:
                counts["ok" if ok else "errors"] += 1
        conn.close()
        with lock:
            latencies.extend(mine)

    start = time.monotonic()
    with Watch("flood"):
        threads = [threading.Thread(target=worker, args=(k,)) for k in range(workers)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    elapsed = time.monotonic() - start
    latencies.sort()
    figure("flood.requests", counts["ok"] + counts["errors"])
    figure("flood.errors", counts["errors"], 0)
    figure("flood.seconds", "%.1f" % elapsed)
    figure("flood.req_per_s", int(total / elapsed))
    figure("flood.p50_ms", "%.1f" % (latencies[len(latencies) // 2] * 1000))
    figure("flood.p99_ms", "%.1f" % (latencies[int(len(latencies) * 0.99)] * 1000))
    figure("flood.max_ms", "%.1f" % (latencies[-1] * 1000), 2000)
    running = sum(1 for _, en_cours in states if en_cours)
    figure("flood.samples_during_scan", "%d/%d" % (running, len(states)))


def phase_saves():
    sets = [
        {"api_url": "http://set-%d.test/api/scan.php" % i, "api_key": "key-%d" % i,
         "snmp_community": "c-%d" % i, "wmi_user": "u-%d" % i, "wmi_password": "p-%d" % i}
        for i in range(8)
    ]
    bad = {"n": 0, "reads": 0, "saves": 0, "errors": 0}
    lock = threading.Lock()
    stop = threading.Event()

    def saver(k):
        for _ in range(40):
            try:
                status, _ = request("POST", "/api/config", body=json.dumps(sets[k]).encode(), timeout=5)
            except OSError:
                status = 0
            with lock:
                bad["saves"] += 1
                if status != 200:
                    bad["errors"] += 1

    def reader():
        while not stop.is_set():
            try:
                status, body = request("GET", "/api/config")
                doc = json.loads(body)
                i = doc["api_url"].split("-")[1].split(".")[0] if doc["api_url"].startswith("http://set-") else None
                consistent = i is None or (doc["snmp_community"] == "c-" + i and doc["wmi_user"] == "u-" + i)
            except (OSError, ValueError, KeyError, IndexError):
                consistent = False
            with lock:
                bad["reads"] += 1
                if not consistent:
                    bad["n"] += 1

    with Watch("saves"):
        r = threading.Thread(target=reader)
        r.start()
        threads = [threading.Thread(target=saver, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        stop.set()
        r.join()
    figure("saves.saves", bad["saves"])
    figure("saves.failed_saves", bad["errors"], 0)
    figure("saves.reads", bad["reads"])
    figure("saves.mixed_reads", bad["n"], 0)
    status, body = request("GET", "/api/config")
    doc = json.loads(body)
    final = [s for s in sets if s["api_url"] == doc["api_url"] and s["snmp_community"] == doc["snmp_community"]
             and s["wmi_user"] == doc["wmi_user"]]
    figure("saves.final_file_mixed", 0 if final and doc["api_key_saisie"] and doc["wmi_pass_saisi"] else 1, 0)


def main():
    global ARGS
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=8090)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--slow-s", type=float, default=10)
    p.add_argument("--rss-limit-kb", type=int, default=262144)
    p.add_argument("--start-scan", action="store_true")
    p.add_argument("phases", nargs="+")
    ARGS = p.parse_args()
    figure("start.rss_kb", rss_kb())
    for phase in ARGS.phases:
        {"malformed": phase_malformed, "oversized": phase_oversized, "slow": lambda: phase_slow(50, "slow"),
         "concurrent": phase_concurrent, "flood": phase_flood, "saves": phase_saves}[phase]()
    figure("end.rss_kb", rss_kb())
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
