"""Fixtures of the station page's tests: the server started on a free
localhost port with the sample data, the planner run on the same inputs,
and plain HTTP on sockets for requests no client library would send.

CTest runs these with the paths of the build in the environment:
VXPASS_EXE, ZORVEX_SOURCE_DIR and ZORVEX_OUT_DIR (where screenshots and
figures go).
"""
import http.client
import json
import os
import select
import socket
import subprocess
import time

import pytest

SRC = os.environ["ZORVEX_SOURCE_DIR"]
VXPASS = os.environ["VXPASS_EXE"]
OUT = os.environ.get("ZORVEX_OUT_DIR", "")

DATA = os.path.join(SRC, "data")
ELEMENTS = [os.path.join(DATA, f) for f in ("amateur.tle", "weather.tle", "weather-geo.tle")]
STATIONS = os.path.join(DATA, "stations.txt")
LAND = os.path.join(DATA, "land-110m.json")
WEB = os.path.join(SRC, "web")
# The sample elements date from January 2018: the server's clock starts there.
NOW = "2018-01-21T17:00:00Z"

START_TIMEOUT_S = 20
STOP_TIMEOUT_S = 15
REQUEST_TIMEOUT_S = 60


class Server:
    """vxpass serve on 127.0.0.1 and a port the system chose, until stop()."""

    def __init__(self, *extra):
        args = [VXPASS, "serve", *ELEMENTS, "--stations", STATIONS, "--web", WEB, "--land", LAND,
                "--listen", "127.0.0.1:0", "--now", NOW, *extra]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.banner = self._first_line()
        # "vxpass: serving http://127.0.0.1:PORT/ with ..."
        self.port = int(self.banner.split("http://127.0.0.1:")[1].split("/")[0])
        self.host = "127.0.0.1"

    def _first_line(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], START_TIMEOUT_S)
        if not ready:
            self.stop()
            raise RuntimeError("vxpass serve did not start within %d s" % START_TIMEOUT_S)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("vxpass: serving"):
            err = self.proc.stderr.read().decode() if self.proc.poll() is not None else ""
            self.stop()
            raise RuntimeError("vxpass serve did not start: %r %s" % (line, err))
        return line

    def url(self, path):
        return "http://%s:%d%s" % (self.host, self.port, path)

    def get(self, path, headers=None, method="GET", body=None):
        """(status, headers, body bytes) of one request on a new connection."""
        c = http.client.HTTPConnection(self.host, self.port, timeout=REQUEST_TIMEOUT_S)
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            c.close()

    def json(self, path):
        status, _, body = self.get(path)
        assert status == 200, (path, status, body[:300])
        return json.loads(body)

    def raw(self, data, wait_s=10.0):
        """The bytes the server sends back to `data` sent as they are,
        until it closes the connection (or wait_s passes)."""
        with socket.create_connection((self.host, self.port), timeout=wait_s) as s:
            s.sendall(data)
            return read_all(s, wait_s)

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for f in (self.proc.stdout, self.proc.stderr):
            if f:
                f.close()


def read_all(sock, wait_s):
    """What a socket receives until the peer closes or wait_s passes."""
    sock.settimeout(wait_s)
    deadline = time.monotonic() + wait_s
    got = b""
    while time.monotonic() < deadline:
        try:
            chunk = sock.recv(65536)
        except (socket.timeout, ConnectionResetError):
            break
        if not chunk:
            break
        got += chunk
    return got


def status_and_body(response):
    """The status and the JSON body of a raw HTTP/1.1 response."""
    head, _, body = response.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1])
    return status, json.loads(body) if body else None


class Rotctld:
    """hamlib's rotator daemon with its dummy rotator on 127.0.0.1 and a
    free port, until stop(); point() moves the dummy (it turns at its own
    pace, some 6 degrees a second) and waits until it reports arriving."""

    ROTCTLD = "/usr/bin/rotctld"

    def __init__(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.proc = subprocess.Popen([self.ROTCTLD, "-m", "1", "-T", "127.0.0.1", "-t", str(self.port)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + START_TIMEOUT_S
        while True:
            try:
                self.conn = socket.create_connection(("127.0.0.1", self.port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.stop()
                    raise RuntimeError("rotctld did not start")
                time.sleep(0.05)
        self.lines = self.conn.makefile("rw")

    @property
    def address(self):
        return "127.0.0.1:%d" % self.port

    def position(self):
        self.lines.write("p\n")
        self.lines.flush()
        return float(self.lines.readline()), float(self.lines.readline())

    def point(self, az, el, wait_s=60):
        self.lines.write("P %.2f %.2f\n" % (az, el))
        self.lines.flush()
        assert self.lines.readline().strip() == "RPRT 0"
        deadline = time.monotonic() + wait_s
        while self.position() != (az, el):
            assert time.monotonic() < deadline, "the dummy rotator did not arrive"
            time.sleep(0.2)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def wait_for(what, timeout_s=20, every_s=0.2):
    """what()'s value once it is true, within timeout_s."""
    deadline = time.monotonic() + timeout_s
    while True:
        got = what()
        if got or time.monotonic() > deadline:
            return got
        time.sleep(every_s)


@pytest.fixture(scope="module")
def server():
    s = Server()
    yield s
    s.stop()


def vxpass(*args, command=None):
    """The planner's standard output for the server's inputs and `args`
    (of the subcommand `command`, or of the pass list)."""
    words = [command] if command else []
    r = subprocess.run([VXPASS, *words, *ELEMENTS, "--stations", STATIONS, *args], capture_output=True, timeout=300)
    assert r.returncode == 0, r.stderr.decode()
    return r.stdout.decode()


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line]


def out_path(name):
    """A file of the test run's outputs (screenshots, figures)."""
    d = OUT or os.path.join(os.getcwd(), "web-out")
    os.makedirs(d, exist_ok=True)
    return os.path.join(d, name)
