#!/usr/bin/env python3
"""The demo's web server: serves the demo pages of a folder on 127.0.0.1 only, logs every request
it gets, and answers test routes that misbehave on purpose, for the HTML view's fetcher.

    webserver --port N --root DIR [--log FILE] [--idle-timeout SECONDS]

Port 0 takes a free one. Once it listens it writes "listening on 127.0.0.1:N" (the port it took)
on its standard output. Test routes:
    /test/404                 a 404 page
    /test/redirect?to=URL     302 to URL (default /index.html)
    /test/redirect-file       302 to file:///etc/hostname
    /test/redirect-ftp        302 to ftp://127.0.0.1/
    /test/chunked             a body in chunks
    /test/slow?seconds=S      30 bytes, one every S/30 seconds (default S 6)
    /test/oversized?bytes=N   N bytes of 'x' (default 9 MB), announced with their length
    /test/empty               200 with no body
    /test/echo?QUERY          a page listing the query's names and values, in order, one a row
    /search.html?QUERY        the same: the answer of the demo pages' search form
A query value a route cannot use (a number that is none, a header value with line breaks) gets a
400, as does a request that is no request. A connection quiet for the idle time-out (30 s by
default) is closed, so an idle client does not keep a thread for ever.
"""
import argparse
import functools
import html
import http.server
import math
import socketserver
import sys
import time
import urllib.parse


# The longest a slow answer may be asked to take.
MAX_SLOW_SECONDS = 120


class BadQuery(ValueError):
    """A query value the route cannot use; the client gets a 400."""


def number(query, name, default, convert, low, high):
    """The query's value of `name` as a number within low..high, or BadQuery."""
    text = query.get(name, [default])[0]
    try:
        value = convert(text)
    except ValueError:
        raise BadQuery("%s is no number: %r" % (name, text)) from None
    if not (low <= value <= high):  # NaN fails this too
        raise BadQuery("%s out of range: %r" % (name, text))
    return value


class Handler(http.server.SimpleHTTPRequestHandler):
    # Keep-alive, as the fetcher keeps its one connection.
    protocol_version = "HTTP/1.1"
    log_file = sys.stdout
    # Seconds a connection may stay quiet (the socket's time-out: a read that waits longer ends it).
    timeout = 30

    def log_message(self, format, *args):
        # A request that could not be parsed has no headers yet: its 400 is logged all the same.
        headers = getattr(self, "headers", None)
        agent = headers.get("User-Agent", "") if headers else ""
        self.log_file.write("%s %s [%s]\n" % (self.log_date_time_string(), format % args, agent))
        self.log_file.flush()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        route = getattr(self, "route_" + url.path[len("/test/"):].replace("-", "_"), None) \
            if url.path.startswith("/test/") else None
        if url.path == "/search.html":
            route = self.route_echo
        if route:
            try:
                route(query)
            except BadQuery as error:
                self.send_error(400, str(error))
        else:
            super().do_GET()

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def route_404(self, query):
        self.answer(404, b"<html><body>Not found</body></html>")

    def route_redirect(self, query):
        to = query.get("to", ["/index.html"])[0]
        # A control character (CR LF above all) would end the header and start others of the client's making.
        if any(ord(c) < 32 or ord(c) == 127 for c in to):
            raise BadQuery("the redirect target holds a control character")
        self.answer(302, headers=[("Location", to)])

    def route_redirect_file(self, query):
        self.answer(302, headers=[("Location", "file:///etc/hostname")])

    def route_redirect_ftp(self, query):
        self.answer(302, headers=[("Location", "ftp://127.0.0.1/")])

    def route_empty(self, query):
        self.answer(200)

    def route_echo(self, query):
        # The query as it came, not the parsed form do_GET hands the routes: pairs with empty
        # values and repeated names are shown as sent.
        pairs = urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)
        rows = "".join("<tr><td>%s</td><td>%s</td></tr>\n" % (html.escape(name), html.escape(value))
                       for name, value in pairs)
        body = ("<html><head><title>Echo</title></head><body><h1>The form sent</h1>\n"
                "<table border=1><col width=160><col width=400>\n<tr><th>name</th><th>value</th></tr>\n%s"
                "</table></body></html>\n" % rows)
        self.answer(200, body.encode("utf-8"))

    def route_chunked(self, query):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for piece in (b"<html><body>", b"in ", b"chunks", b"</body></html>"):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")

    def route_slow(self, query):
        seconds = number(query, "seconds", "6", float, 0.0, MAX_SLOW_SECONDS)
        body = b"slow-body-of-thirty-bytes-0123"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for i in range(len(body)):
            self.wfile.write(body[i:i + 1])
            self.wfile.flush()
            time.sleep(seconds / len(body))

    def route_oversized(self, query):
        size = number(query, "bytes", str(9 * 1024 * 1024), int, 0, math.inf)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        block = b"x" * 65536
        while size > 0:
            piece = block[:min(size, len(block))]
            self.wfile.write(piece)
            size -= len(piece)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description="The demo's web server, on 127.0.0.1.")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True, help="the folder of the demo pages")
    parser.add_argument("--log", help="the request log (default: standard output)")
    parser.add_argument("--idle-timeout", type=float, default=Handler.timeout,
                        help="seconds a quiet connection is kept (default %(default)s)")
    args = parser.parse_args()
    if not (args.idle_timeout > 0):
        parser.error("--idle-timeout must be above 0")
    Handler.timeout = args.idle_timeout
    if args.log:
        Handler.log_file = open(args.log, "a", buffering=1)
    handler = functools.partial(Handler, directory=args.root)
    try:
        server = Server(("127.0.0.1", args.port), handler)
    except OSError as error:
        print("webserver: cannot listen on 127.0.0.1:%d: %s" % (args.port, error), file=sys.stderr)
        return 1
    print("listening on 127.0.0.1:%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
