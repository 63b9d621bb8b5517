#!/usr/bin/env python3
"""Double of the central inventory service, for tests.

Listens on one address (plain HTTP, or HTTPS with --tls-cert/--tls-key),
records every request it receives as one JSON line in --log
({"method", "path", "headers": [[name, value], ...], "body"}), and answers
according to a routes file (JSON object, read again on every request, so a
test may change it while the service runs):

  { "/api/scan.php": {
      "status": 200,                      # default 200
      "body": "{\"success\":true}",       # default ""
      "content_type": "application/json", # default application/json
      "headers": {"Location": "/x"},      # extra reply headers
      "delay_s": 0,                       # wait before answering
      "body_delay_s": 0,                  # wait between the reply head and its body
      "body_size": 0,                     # if set, a body of that many 'x'
      "truncate_to": null                 # if set, announce the whole body but send only
    } }                                   #   that many bytes, then close

A path that is not in the file gets 404 {"error":"route inconnue"}. The
chosen port is written to --port-file once the service listens.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file", required=True)
    p.add_argument("--routes", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    return p.parse_args()


ARGS = parse_args()
LOG_LOCK = threading.Lock()
TLS = None
if ARGS.tls_cert:
    TLS = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    TLS.load_cert_chain(ARGS.tls_cert, ARGS.tls_key)


def load_routes():
    try:
        with open(ARGS.routes, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out in separate writes

    def setup(self):
        if TLS is not None:  # handshake on this connection's own thread
            self.request = TLS.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
        }
        with LOG_LOCK, open(ARGS.log, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry, ensure_ascii=False) + "\n")

        path = urllib.parse.urlsplit(self.path).path  # absolute form when reached as a proxy
        route = load_routes().get(path)
        if route is None:
            route = {"status": 404, "body": '{"error":"route inconnue"}'}
        time.sleep(float(route.get("delay_s", 0)))

        payload = route.get("body", "").encode("utf-8")
        if route.get("body_size"):
            payload = b"x" * int(route["body_size"])
        status = int(route.get("status", 200))
        self.send_response(status)
        self.send_header("Content-Type", route.get("content_type", "application/json"))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if status != 204 and status >= 200:
            self.send_header("Content-Length", str(len(payload)))
        truncate = route.get("truncate_to")
        if truncate is not None:
            self.send_header("Connection", "close")
        self.end_headers()
        if status == 204:
            return
        if route.get("body_delay_s"):
            self.wfile.flush()
            time.sleep(float(route["body_delay_s"]))
        if truncate is not None:
            self.wfile.write(payload[: int(truncate)])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(payload)

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, TimeoutError):
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up (time limits, refused certificates) are expected


def main():
    server = Server((ARGS.bind, ARGS.port), Handler)
    tmp = ARGS.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, ARGS.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
