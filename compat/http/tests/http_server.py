#!/usr/bin/env python3
"""A loopback HTTP server for the HTTP and ticket-punch tests.

Usage: http_server.py LOGFILE. Prints its port on the first line of standard
output, then serves until it is terminated. Every request is appended to
LOGFILE before it is answered, as lines:
  request<TAB>request line
  header<TAB>name<TAB>value
  query<TAB>hex of the name<TAB>hex of the value   (parse_qs of the query)
  end
Each path answers its own way (see ROUTES and answer()).
"""
import http.server
import socketserver
import sys
import threading
import time
import urllib.parse

LOG = sys.argv[1]
LOG_LOCK = threading.Lock()

ROUTES = {
    "/check": (200, b"1"),
    "/one": (200, b"1"),
    "/one-newline": (200, b"1\n"),
    "/zero": (200, b"0"),
    "/empty": (200, b""),
    "/status300": (300, b"1"),
    "/notfound": (404, b"1"),
    "/error": (500, b""),
    "/exactly-4096": (200, b"x" * 4096),
    "/over-4096": (200, b"x" * 4097),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        lines = ["request\t" + self.requestline]
        for name, value in self.headers.items():
            lines.append("header\t%s\t%s" % (name, value))
        query = urllib.parse.urlsplit(self.path).query
        for name, values in urllib.parse.parse_qs(query, keep_blank_values=True, encoding="latin-1").items():
            for value in values:
                lines.append("query\t%s\t%s" % (name.encode("latin-1").hex(), value.encode("latin-1").hex()))
        lines.append("end")
        with LOG_LOCK, open(LOG, "a", encoding="latin-1") as log:
            log.write("\n".join(lines) + "\n")

    def send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record()
        parts = urllib.parse.urlsplit(self.path)
        path = parts.path
        if path in ROUTES:
            self.send(*ROUTES[path])
        elif path == "/redirect":
            self.send(302, b"", [("Location", "/one")])
        elif path == "/to-https":
            self.send(302, b"", [("Location", "https://127.0.0.1:%d/one" % self.server.server_port)])
        elif path == "/hops":
            # /hops?n=N redirects N times, then answers "1".
            left = int(urllib.parse.parse_qs(parts.query).get("n", ["0"])[0])
            if left > 0:
                self.send(302, b"", [("Location", "/hops?n=%d" % (left - 1))])
            else:
                self.send(200, b"1")
        elif path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"1")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/silent":
            time.sleep(120)
        else:
            self.send(404, b"")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
