#!/usr/bin/python3
"""A local update server for the Wine tests: HTTPS on 127.0.0.1:443 with a certificate made
at start, releases signed at start with a key pair of its own (the openssl command, so the
signing is not our own code), and one scenario per request read from WORK/scenario.

usage: update_server.py WORK keys                       makes the certificates and key pairs
       update_server.py WORK serve NEW_EXE [ROLLBACK_EXE]  serves until killed

"keys" writes into WORK: ca.der (to trust inside the Wine prefix) and release_public.pem (the
key the application under test must carry). "serve" listens on port 443 of 127.0.0.1, or of
the next loopback address when another test run (another checkout on the same machine) holds
that one, writes the address to host and then ready, and appends to requests.log (one line per request: scenario and path, and "sent" with the path once a body
has gone out in full). ROLLBACK_EXE is served as release 1.4.1 in the scenario "rollback";
WORK/current.exe, when there, in the scenario "same-build": the running build (1.4.0 by its
version resource) published as 1.4.1. In "silent" the server reads each request and never
answers; in "drip" it answers the manifest with one byte every half second.
"""
import http.server
import json
import hashlib
import os
import ssl
import subprocess
import sys
import time

WORK, MODE = sys.argv[1], sys.argv[2]
HOST = "127.0.0.1"
PREFIX = "/apps/tessaron/"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def path(name):
    return os.path.join(WORK, name)


def make_authority():
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj", "/CN=Tessaron Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("x509", "-in", path("ca.pem"), "-outform", "DER", "-out", path("ca.der"))


def make_server_certificate():
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", path("server.key"),
            "-out", path("server.csr"), "-subj", "/CN=" + HOST)
    with open(path("server.ext"), "w") as f:
        f.write("subjectAltName=IP:%s,DNS:%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n" % (HOST, HOST))
    openssl("x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
            "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile", path("server.ext"))


def make_key(name):
    openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", path(name + ".key"))
    openssl("ec", "-in", path(name + ".key"), "-pubout", "-out", path(name + "_public.pem"))


def der_to_raw(der):
    """The DER sequence of r and s, as openssl writes it, in the fixed 64-byte form."""
    assert der[0] == 0x30
    i = 2 if der[1] < 0x80 else 3
    out = b""
    for _ in range(2):
        assert der[i] == 0x02
        n = der[i + 1]
        value = der[i + 2:i + 2 + n].lstrip(b"\0")
        out += value.rjust(32, b"\0")
        i += 2 + n
    return out


def sign(key_name, data):
    with open(path("to_sign"), "wb") as f:
        f.write(data)
    openssl("dgst", "-sha256", "-sign", path(key_name + ".key"), "-out", path("signature.der"), path("to_sign"))
    with open(path("signature.der"), "rb") as f:
        raw = der_to_raw(f.read())
    import base64
    return base64.b64encode(raw) + b"\n"


def manifest(version, exe, **changes):
    m = {
        "schemaVersion": 1, "appId": "tessaron", "channel": "stable", "platform": "windows-x64",
        "version": version, "minimumWindowsBuild": 22000,
        "installer": {"name": "Tessaron.exe",
                      "url": "https://%s%sreleases/%s/Tessaron.exe" % (HOST, PREFIX, version),
                      "bytes": len(exe), "sha256": hashlib.sha256(exe).hexdigest()},
    }
    m.update(changes)
    return json.dumps(m, indent=2).encode() + b"\n"


def scenarios(new_exe, rollback_exe):
    with open(new_exe, "rb") as f:
        exe = f.read()
    good = manifest("1.4.1", exe)
    tampered = good.replace(b'"windows-x64"', b'"windows-x65"')
    release = PREFIX + "releases/1.4.1/Tessaron.exe"
    base = {PREFIX + "updates/stable.json": good, PREFIX + "updates/stable.sig": sign("release", good), release: exe}
    s = {"good": dict(base)}
    s["uptodate"] = {PREFIX + "updates/stable.json": manifest("1.4.0", exe)}
    s["uptodate"][PREFIX + "updates/stable.sig"] = sign("release", s["uptodate"][PREFIX + "updates/stable.json"])
    s["redirect"] = dict(base)
    s["redirect"][PREFIX + "updates/stable.json"] = ("redirect", PREFIX + "elsewhere/stable.json")
    s["redirect"][PREFIX + "elsewhere/stable.json"] = good
    s["tampered"] = dict(base)
    s["tampered"][PREFIX + "updates/stable.json"] = tampered
    s["wrong-signature"] = dict(base)
    s["wrong-signature"][PREFIX + "updates/stable.sig"] = sign("other", good)
    s["truncated"] = dict(base)
    s["truncated"][release] = exe[:-1]
    s["down"] = {}
    if os.path.exists(path("current.exe")):
        with open(path("current.exe"), "rb") as f:
            current = f.read()
        m = manifest("1.4.1", current)
        s["same-build"] = {PREFIX + "updates/stable.json": m, PREFIX + "updates/stable.sig": sign("release", m),
                           release: current}
    if rollback_exe:
        with open(rollback_exe, "rb") as f:
            failing = f.read()
        m = manifest("1.4.1", failing)
        s["rollback"] = {PREFIX + "updates/stable.json": m, PREFIX + "updates/stable.sig": sign("release", m),
                         release: failing}
    return s


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        try:
            with open(path("scenario")) as f:
                scenario = f.read().strip()
        except OSError:
            scenario = "good"
        with open(path("requests.log"), "a") as f:
            f.write("%s %s\n" % (scenario, self.path))
        if scenario == "silent":
            time.sleep(600)
            return
        if scenario == "drip":
            self.send_response(200)
            self.send_header("Content-Length", "65536")
            self.end_headers()
            for _ in range(1200):
                self.wfile.write(b" ")
                self.wfile.flush()
                time.sleep(0.5)
            return
        body = SCENARIOS.get(scenario, {}).get(self.path)
        if isinstance(body, tuple):
            self.send_response(302)
            self.send_header("Location", "https://%s%s" % (HOST, body[1]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if body is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        # In pieces with short pauses, so that a download shows progress on the way.
        piece = max(1, len(body) // 20)
        for i in range(0, len(body), piece):
            self.wfile.write(body[i:i + piece])
            self.wfile.flush()
            if len(body) > 100000:
                time.sleep(float(os.environ.get("TESSARON_TEST_PIECE_DELAY", "0.05")))
        with open(path("requests.log"), "a") as f:
            f.write("%s sent %s\n" % (scenario, self.path))


if MODE == "keys":
    make_authority()
    make_key("release")
    make_key("other")
    sys.exit(0)
server = None
for last in range(1, 100):
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.%d" % last, 443), Handler)
        HOST = "127.0.0.%d" % last
        break
    except OSError:
        continue
if server is None:
    sys.exit("no loopback address has port 443 free")
make_server_certificate()
SCENARIOS = scenarios(sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(path("server.pem"), path("server.key"))
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(path("host"), "w") as f:
    f.write(HOST + "\n")
with open(path("ready"), "w") as f:
    f.write("ready\n")
server.serve_forever()
