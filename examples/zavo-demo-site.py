#!/usr/bin/env python3
"""A page of the development site, served over HTTPS on loopback: what a trusted site does.

It serves zavo-demo.html at /, zavo-help.html at /help (the help page Zavo's tray opens) and sets the client
token cookie from its server side, as a real site would:
    clientAuthToken=<token>; Domain=<domain>; Path=/; Secure; HttpOnly; SameSite=None
With --token-key the site issues an expiring token for every page load (zavo-token issue
--expires, for an endpoint with TokenFormat=expiring), as a real site should: a copied token
stops working after --token-lifetime. Else a fixed token is read from a file (or standard input
with "-"), never from the command line, so it does not show in the process list. With --report FILE the page's results, which it posts to
/report when its address carries #report, are written to FILE (for the browser tests).

Only Python's standard library: http.server and ssl.
"""
import argparse
import http.server
import os
import ssl
import subprocess
import sys

# Bounds: a page request and its report are small; a slow or silent client gives up its thread.
MAX_REPORT_BYTES = 64 * 1024
CLIENT_TIMEOUT_SECONDS = 30


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, default=60343)
    parser.add_argument("--address", default="127.0.0.1", help="loopback address to listen on")
    parser.add_argument("--cert", required=True, help="PEM file: the site's certificate, its chain and its key")
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--page", default=os.path.join(here, "zavo-demo.html"))
    parser.add_argument("--help-page", default=os.path.join(here, "zavo-help.html"), help="the page served at /help")
    parser.add_argument("--token-file", help="file with the clientAuthToken value, or - for standard input")
    parser.add_argument("--token-key", help="the site's private token key: a fresh expiring token for every page")
    parser.add_argument("--token-lifetime", default="12h", help="how long each issued token lives (zavo-token's form)")
    parser.add_argument("--zavo-token", default="zavo-token", help="the zavo-token program that issues them")
    parser.add_argument("--cookie-domain", default="ledgro.localhost")
    parser.add_argument("--report", help="file the page's posted results are written to")
    args = parser.parse_args()
    if not args.address.startswith("127.") and args.address != "::1":
        parser.error("--address must be a loopback address")
    return args


def read_token(path):
    if not path:
        return ""
    if path == "-":
        text = sys.stdin.read(4096)
    else:
        with open(path, encoding="ascii") as f:
            text = f.read(4096)
    token = checked_token(text)
    if not token:
        sys.exit("zavo-demo-site: the token file does not hold a cookie value")
    return token


def checked_token(text):
    token = text.strip()
    # Base64 text only: nothing that could end the header or add attributes to the cookie.
    allowed = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_+/=")
    if not token or not set(token) <= allowed:
        return ""
    return token


def token_cookie(token, domain):
    return "clientAuthToken=%s; Domain=%s; Path=/; Secure; HttpOnly; SameSite=None" % (token, domain)


def expiring_cookie_maker(args):
    """A function giving a new cookie with a token fresh from zavo-token, or "" when it fails."""

    def make():
        try:
            run = subprocess.run([args.zavo_token, "issue", "--key", args.token_key, "--expires", args.token_lifetime],
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=10, check=False)
        except (OSError, subprocess.TimeoutExpired) as error:
            sys.stderr.write("zavo-demo-site: cannot issue a token: %s\n" % error)
            return ""
        token = checked_token(run.stdout.decode("ascii", "replace")) if run.returncode == 0 else ""
        if not token:
            sys.stderr.write("zavo-demo-site: zavo-token failed: %s\n" % run.stderr.decode("utf-8", "replace").strip())
            return ""
        return token_cookie(token, args.cookie_domain)

    return make


def make_handler(page, help_page, cookie, report_path):
    """cookie() gives the Set-Cookie value of each page, or "" for none."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def version_string(self):
            return "zavo-demo-site"
        timeout = CLIENT_TIMEOUT_SECONDS

        def send_body(self, status, content_type, body, extra=()):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for name, value in extra:
                self.send_header(name, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == "/":
                value = cookie()
                extra = [("Set-Cookie", value)] if value else []
                self.send_body(200, "text/html; charset=utf-8", page, extra)
            elif path == "/help":
                self.send_body(200, "text/html; charset=utf-8", help_page)
            else:
                self.send_body(404, "text/plain; charset=utf-8", b"not found\n")

        do_HEAD = do_GET

        def do_POST(self):
            if self.path != "/report" or not report_path:
                self.send_body(404, "text/plain; charset=utf-8", b"not found\n")
                return
            try:
                length = int(self.headers.get("Content-Length", ""))
            except ValueError:
                length = -1
            if length < 0 or length > MAX_REPORT_BYTES:
                self.send_body(413, "text/plain; charset=utf-8", b"too large\n")
                return
            body = self.rfile.read(length)
            # Written beside, then renamed: a reader never sees half a report.
            with open(report_path + ".part", "wb") as f:
                f.write(body)
            os.replace(report_path + ".part", report_path)
            self.send_body(204, "text/plain", b"")

        def log_message(self, fmt, *args):
            sys.stderr.write("zavo-demo-site: %s %s\n" % (self.address_string(), fmt % args))

    return Handler


class TlsServer(http.server.ThreadingHTTPServer):
    """Each connection's handshake runs in its own thread, bounded by the client time-out, so a
    client that connects and stays silent holds neither the listener nor a thread for long."""

    daemon_threads = True

    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def finish_request(self, request, client_address):
        request.settimeout(CLIENT_TIMEOUT_SECONDS)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        try:
            super().finish_request(tls, client_address)
        finally:
            tls.close()


def main():
    args = parse_args()
    with open(args.page, "rb") as f:
        page = f.read()
    with open(args.help_page, "rb") as f:
        help_page = f.read()
    if args.token_key:
        cookie = expiring_cookie_maker(args)
    else:
        token = read_token(args.token_file)
        fixed = token_cookie(token, args.cookie_domain) if token else ""
        cookie = lambda: fixed
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert)
    server = TlsServer((args.address, args.port), make_handler(page, help_page, cookie, args.report), context)
    print("zavo-demo-site: serving on %s port %d" % (args.address, args.port), file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
