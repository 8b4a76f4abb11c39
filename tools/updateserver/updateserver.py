#!/usr/bin/python3
"""A local update server for the library update (Python standard library only).

It serves a folder of library files over HTTP and answers the version request the plug-in posts.

Folder layout (--root):
    RunLib.xml IEMLib.xml WUAFilter.xml   items 1-3, version in the root element's "VersionNum"
    scsoft.dat fw.dat kv.dat              items 4-6, version in [VERSION] VersionNum
    Viruslib.dat SpyLib.dat SpyLib1.dat   items 11-13, offered whenever present
    check/                                item 14: the manifest lists every file below (one
                                          folder level), with its MD5 digest
    Update.txt                            item 14 as written here, instead of one built from check/
    archive/                              item 15: packed with `rar`, password --password

Downloads are served under /files/: the plug-in's "downloadserver" is http://ADDRESS/files.
Any POST other than /_control is the version request.

Signatures: with --sign-key KEY.pem (an RSA private key) every served file F also has F.sig, the
raw RSA PKCS#1 v1.5 SHA-256 signature over its bytes, as `openssl dgst -sha256 -sign KEY.pem`
writes it (the signing is done by the `openssl` command). The plug-in installs a file only when
its signature verifies against a public key in UpdateKeys.pem in the plug-in folder.

Test controls (only with --control-token; refused otherwise): POST /_control with a form body
holding token=<the token> sets any of root, delay (seconds before the version answer),
check_status (status of the version answer), response_file (answer the version request with this
file's bytes), password, sign_key (another private key; empty: serve no signatures), tamper (a
served name whose bytes change after signing), endless (1: the version answer never ends),
stall (a served name whose transfer stops answering halfway), flood (a served name streamed
without end and without a length); reset=1 clears the request count. Every control answer is
"requests=N" and "last=<last version request body>".

    updateserver.py --address 127.0.0.2 --port 80 --root DIR [--password PW] [--sign-key KEY.pem]
                    [--delay S] [--check-status N] [--response-file FILE] [--control-token T]
                    [--pidfile FILE] [--ready-file FILE] [--idle-exit SECONDS] [--log FILE]
"""

import argparse
import configparser
import hashlib
import hmac
import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

XML_ITEMS = {1: "RunLib.xml", 2: "IEMLib.xml", 3: "WUAFilter.xml"}
INI_ITEMS = {4: "scsoft.dat", 5: "fw.dat", 6: "kv.dat"}
PLAIN_ITEMS = {11: "Viruslib.dat", 12: "SpyLib.dat", 13: "SpyLib1.dat"}
PLAIN_VERSION = "1.0.0.2"


class State:
    def __init__(self, args):
        self.lock = threading.Lock()
        self.root = os.path.abspath(args.root) if args.root else None
        self.password = args.password or ""
        self.delay = args.delay
        self.check_status = args.check_status
        self.response_file = args.response_file
        self.sign_key = os.path.abspath(args.sign_key) if args.sign_key else None
        self.control_token = args.control_token or None
        self.tamper = None
        self.endless = False
        self.stall = None
        self.flood = None
        self.requests = 0
        self.last_body = ""
        self.last_activity = time.time()
        self.generated = tempfile.mkdtemp(prefix="snvo-updateserver-")


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    for bom, enc in ((b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be"), (b"\xef\xbb\xbf", "utf-8")):
        if data.startswith(bom):
            return data[len(bom):].decode(enc, "replace")
    try:
        return data.decode("gb18030")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def file_version(root, item):
    if item in XML_ITEMS:
        path = os.path.join(root, XML_ITEMS[item])
        if not os.path.isfile(path):
            return None
        try:
            return ET.parse(path).getroot().get("VersionNum", "")
        except ET.ParseError:
            return None
    if item in INI_ITEMS:
        path = os.path.join(root, INI_ITEMS[item])
        if not os.path.isfile(path):
            return None
        parser = configparser.ConfigParser(interpolation=None, strict=False)
        try:
            parser.read_string(read_text(path))
            return parser.get("VERSION", "VersionNum", fallback="")
        except configparser.Error:
            return None
    if item in PLAIN_ITEMS:
        return PLAIN_VERSION if os.path.isfile(os.path.join(root, PLAIN_ITEMS[item])) else None
    if item == 14:
        present = os.path.isdir(os.path.join(root, "check")) or os.path.isfile(os.path.join(root, "Update.txt"))
        return PLAIN_VERSION if present else None
    if item == 15:
        return PLAIN_VERSION if os.path.isdir(os.path.join(root, "archive")) else None
    return None


def version_key(text):
    return [int(p) if p.isdigit() else 0 for p in re.split(r"[.,]", text or "")] if text else []


def newer(server, client):
    return server is not None and (not client or version_key(server) > version_key(client))


def md5_of(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def build_manifest(state):
    """Writes Update.txt for the check/ folder and returns its path."""
    root = state.root
    given = os.path.join(root, "Update.txt")
    if os.path.isfile(given):
        return given
    lines = ["SnvoMain library manifest", "1.0.0.2", time.strftime("%Y-%m-%d")]
    check = os.path.join(root, "check")
    for dirpath, _dirs, files in os.walk(check):
        for name in sorted(files):
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, check)
            server_name = "check/" + rel.replace(os.sep, "/")
            lines.append("%s;%s;%s;0" % (server_name, md5_of(full), rel.replace(os.sep, "\\")))
    lines.append("[cfg]")
    out = os.path.join(state.generated, "Update.txt")
    with open(out, "w", encoding="ascii", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    return out


def build_archive(state):
    """Packs archive/ into SpyLib.rar with the password; returns its path."""
    folder = os.path.join(state.root, "archive")
    out = os.path.join(state.generated, "SpyLib.rar")
    names = sorted(os.listdir(folder))
    # Packing with a password salts the archive afresh: the same inputs are packed once, so the
    # archive and its signature, fetched one after the other, are of the same bytes.
    key = (folder, state.password, tuple((n, os.stat(os.path.join(folder, n)).st_mtime_ns,
                                          os.path.getsize(os.path.join(folder, n))) for n in names))
    if os.path.exists(out) and getattr(state, "archive_key", None) == key:
        return out
    if os.path.exists(out):
        os.remove(out)
    cmd = ["rar", "a", "-idq", "-ep1", "-y"]
    if state.password:
        cmd.append("-hp" + state.password)
    cmd.append(out)
    cmd += names
    subprocess.run(cmd, cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, PATH="/usr/bin:/bin:" + os.environ.get("PATH", "")))
    state.archive_key = key
    return out


def sign(key, path):
    """The raw signature over the file's bytes, made by the openssl command."""
    result = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, path], check=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return result.stdout


def offered_items(state, body):
    """The items whose server copy is newer than the versions in the request body."""
    client = {}
    for m in re.finditer(r'<Item id="(\d+)" version="([^"]*)" />', body):
        client[int(m.group(1))] = m.group(2)
    items = []
    for item in sorted(client):
        name = {**XML_ITEMS, **INI_ITEMS, **PLAIN_ITEMS, 14: "Update.txt", 15: "SpyLib.rar"}.get(item)
        version = file_version(state.root, item)
        if name and newer(version, client[item]):
            items.append((item, version or PLAIN_VERSION, "/" + name))
    return items


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "SnvoUpdate/1.0"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send_bytes(self, status, data, ctype="text/xml"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        state = self.server.state
        state.last_activity = time.time()
        body = self.read_body()
        if self.path.startswith("/_control"):
            return self.control(body)
        with state.lock:
            state.requests += 1
            state.last_body = body.decode("gb18030", "replace")
            delay, status, response_file = state.delay, state.check_status, state.response_file
            endless = state.endless
        if delay:
            time.sleep(delay)
        if endless:
            return self.stream_forever(b"<Item id=\"1\" newversion=\"9\" url=\"/RunLib.xml\" />\r\n" * 512)
        if status != 200:
            return self.send_bytes(status, b"<html>not here</html>", "text/html")
        if response_file:
            with open(response_file, "rb") as f:
                return self.send_bytes(200, f.read())
        text = body.decode("gb18030", "replace")
        items = offered_items(state, text[len("XMLStr="):] if text.startswith("XMLStr=") else text)
        out = ['<?xml version="1.0" encoding="gb2312"?>', "<Response>"]
        for item, version, url in items:
            out.append('<Item id="%d" newversion="%s" url="%s" />' % (item, version, url))
        out.append("</Response>")
        self.send_bytes(200, "\r\n".join(out).encode("gb18030"))

    def control(self, body):
        state = self.server.state
        fields = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
        given = (fields.get("token") or [""])[-1]
        if not state.control_token or not hmac.compare_digest(given.encode(), state.control_token.encode()):
            return self.send_bytes(403, b"forbidden", "text/plain")
        with state.lock:
            for key, values in fields.items():
                value = values[-1]
                if key == "root":
                    state.root = os.path.abspath(value)
                elif key == "delay":
                    state.delay = float(value or 0)
                elif key == "check_status":
                    state.check_status = int(value or 200)
                elif key == "response_file":
                    state.response_file = value or None
                elif key == "password":
                    state.password = value
                elif key == "sign_key":
                    state.sign_key = os.path.abspath(value) if value else None
                elif key in ("tamper", "stall", "flood"):
                    setattr(state, key, value or None)
                elif key == "endless":
                    state.endless = value == "1"
                elif key == "reset":
                    state.requests = 0
                    state.last_body = ""
                    state.tamper = state.stall = state.flood = None
                    state.endless = False
            answer = "requests=%d\nlast=%s\n" % (state.requests, state.last_body)
        self.send_bytes(200, answer.encode("utf-8"), "text/plain")

    def stream_forever(self, chunk):
        """Sends chunk after chunk with no length until the client goes away."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            while True:
                self.wfile.write(chunk)
        except OSError:
            pass
        self.close_connection = True

    def do_GET(self):
        state = self.server.state
        state.last_activity = time.time()
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if not path.startswith("/files/") or state.root is None:
            return self.send_bytes(404, b"not found", "text/plain")
        rel = path[len("/files/"):]
        parts = [p for p in rel.split("/") if p]
        if not parts or any(p in (".", "..") or "\\" in p for p in parts):
            return self.send_bytes(404, b"not found", "text/plain")
        signature = parts[-1].endswith(".sig")
        if signature:
            parts[-1] = parts[-1][:-len(".sig")]
        name = "/".join(parts)
        with state.lock:
            key, tamper, stall, flood = state.sign_key, state.tamper, state.stall, state.flood
        if signature and not key:
            return self.send_bytes(404, b"not found", "text/plain")
        if name == flood and not signature:
            return self.stream_forever(b"\0" * 65536)
        try:
            if parts == ["Update.txt"]:
                full = build_manifest(state)
            elif parts == ["SpyLib.rar"]:
                full = build_archive(state)
            else:
                full = os.path.join(state.root, *parts)
            if not os.path.isfile(full):
                return self.send_bytes(404, b"not found", "text/plain")
            if signature:
                return self.send_bytes(200, sign(key, full), "application/octet-stream")
        except (OSError, subprocess.CalledProcessError) as e:
            sys.stderr.write("cannot prepare %s: %s\n" % (path, e))
            return self.send_bytes(500, b"server error", "text/plain")
        size = os.path.getsize(full)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        with open(full, "rb") as f:
            if name == tamper:
                data = bytearray(f.read())
                if data:
                    data[-1] ^= 0x01
                self.wfile.write(bytes(data))
            elif name == stall:
                self.wfile.write(f.read(size // 2))
                self.wfile.flush()
                # Holds the connection open without a byte more, as a server that hung would.
                while time.time() - state.last_activity < 300 and state.stall == stall:
                    time.sleep(0.2)
                self.close_connection = True
            else:
                shutil.copyfileobj(f, self.wfile, 1 << 20)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def stop_previous(pidfile):
    try:
        with open(pidfile) as f:
            pid = int(f.read().strip())
        os.kill(pid, signal.SIGTERM)
        for _ in range(50):
            os.kill(pid, 0)
            time.sleep(0.05)
    except (OSError, ValueError):
        pass


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--address", default="127.0.0.2")
    ap.add_argument("--port", type=int, default=80)
    ap.add_argument("--root")
    ap.add_argument("--password", default="")
    ap.add_argument("--sign-key", help="RSA private key (PEM) that signs every served file")
    ap.add_argument("--control-token", help="the secret a POST to /_control must carry; none: no control")
    ap.add_argument("--delay", type=float, default=0)
    ap.add_argument("--check-status", type=int, default=200)
    ap.add_argument("--response-file")
    ap.add_argument("--pidfile")
    ap.add_argument("--ready-file")
    ap.add_argument("--idle-exit", type=float, default=0, help="stop after this many idle seconds")
    ap.add_argument("--log")
    ap.add_argument("--stop", action="store_true", help="stop the server named by --pidfile and exit")
    args = ap.parse_args()

    if args.stop:
        if args.pidfile:
            stop_previous(args.pidfile)
        return 0
    if not args.address.startswith("127."):
        ap.error("only loopback addresses are served")
    if args.log:
        sys.stderr = open(args.log, "a", buffering=1)
    if args.pidfile:
        stop_previous(args.pidfile)
    state = State(args)
    server = Server((args.address, args.port), Handler)
    server.state = state
    if args.pidfile:
        with open(args.pidfile, "w") as f:
            f.write(str(os.getpid()))
    if args.ready_file:
        with open(args.ready_file, "w") as f:
            f.write("ready\n")
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    if args.idle_exit > 0:
        def watch():
            while time.time() - state.last_activity < args.idle_exit:
                time.sleep(1)
            server.shutdown()
        threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever()
    finally:
        server.server_close()
        shutil.rmtree(state.generated, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
