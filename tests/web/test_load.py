"""The server under load, on localhost only and bounded in count and
time: concurrent clients with the page's mix of requests, slow clients
beside fast ones, and the bound on open connections. The latencies are
printed and kept in the run's outputs (load.txt) for the record; the tests
assert that every request was answered, never how fast.
"""
import http.client
import socket
import statistics
import threading
import time
import urllib.parse

from conftest import Server, out_path, status_and_body, read_all

FROM = "2018-01-21T17:00:00Z"
CLIENTS = 32
REQUESTS_EACH = 40
TIMEOUT_S = 60

MIX = [
    ("positions", "/api/positions?" + urllib.parse.urlencode({"station": "Greenwich"})),
    ("passes", "/api/passes?" + urllib.parse.urlencode({"from": FROM, "days": "1", "station": "Greenwich"})),
    ("positions", "/api/positions?" + urllib.parse.urlencode({"station": "Greenwich"})),
    ("track", "/api/track?" + urllib.parse.urlencode({"from": FROM, "days": "0.5", "station": "Greenwich",
                                                      "sat": "NOAA 19", "step": "10"})),
    ("positions", "/api/positions?" + urllib.parse.urlencode({"station": "Greenwich"})),
    ("map", "/api/map.svg?" + urllib.parse.urlencode({"t": FROM, "station": "Greenwich",
                                                      "sat": ["ISS (ZARYA)", "NOAA 19", "METOP-A"]}, doseq=True)),
    ("positions", "/api/positions?" + urllib.parse.urlencode({"station": "Greenwich"})),
    ("sky", "/api/sky.svg?" + urllib.parse.urlencode({"station": "Greenwich", "from": "2018-01-21T16:00:00Z",
                                                      "days": "1", "at": FROM})),
    ("file", "/js/app.js"),
    ("stations", "/api/stations"),
]


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def summary(title, latencies, wall_s):
    lines = [title]
    kinds = sorted({k for k, _ in latencies})
    for kind in kinds + ["all"]:
        ms = [t * 1000 for k, t in latencies if kind in (k, "all")]
        lines.append("  %-9s n=%4d  p50 %7.1f ms  p90 %7.1f ms  p99 %7.1f ms  max %7.1f ms" %
                     (kind, len(ms), statistics.median(ms), percentile(ms, 90), percentile(ms, 99), max(ms)))
    lines.append("  %d requests in %.2f s: %.0f a second" % (len(latencies), wall_s, len(latencies) / wall_s))
    return "\n".join(lines)


_recorded = []


def record(text):
    """Prints the figures and keeps this run's in load.txt."""
    print(text)
    _recorded.append(text)
    with open(out_path("load.txt"), "w") as f:
        f.write("\n".join(_recorded) + "\n")


def run_clients(server, clients, requests_each, mix):
    latencies, failures = [], []
    lock = threading.Lock()

    def fetch(c, path):
        c.request("GET", path)
        r = c.getresponse()
        r.read()
        return r.status

    def client(i):
        c = http.client.HTTPConnection(server.host, server.port, timeout=TIMEOUT_S)
        try:
            for j in range(requests_each):
                kind, path = mix[(i + j) % len(mix)]
                started = time.perf_counter()
                try:
                    status = fetch(c, path)
                except (OSError, http.client.HTTPException):
                    # A kept-alive connection the server closed: one new try.
                    c.close()
                    c = http.client.HTTPConnection(server.host, server.port, timeout=TIMEOUT_S)
                    try:
                        status = fetch(c, path)
                    except (OSError, http.client.HTTPException) as e:
                        status = repr(e)
                took = time.perf_counter() - started
                with lock:
                    latencies.append((kind, took))
                    if status != 200:
                        failures.append((kind, status))
        finally:
            c.close()

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    started = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join(TIMEOUT_S * requests_each)
    return latencies, failures, time.perf_counter() - started


def test_concurrent_clients_are_all_answered(server):
    latencies, failures, wall = run_clients(server, CLIENTS, REQUESTS_EACH, MIX)
    record(summary("%d clients x %d requests, the page's mix, 16 workers:" % (CLIENTS, REQUESTS_EACH), latencies, wall))
    assert failures == []
    assert len(latencies) == CLIENTS * REQUESTS_EACH


def slow_client(port, stop):
    """Sends a request's head a byte at a time, slower than the server's
    deadline; returns what the server answered."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        for b in b"GET /api/stations HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ":
            if stop.is_set():
                break
            try:
                s.sendall(bytes([b]))
            except OSError:
                break
            time.sleep(0.5)
        return read_all(s, 15)


def test_slow_clients_do_not_stop_others(server):
    stop = threading.Event()
    answers = []
    slow = [threading.Thread(target=lambda: answers.append(slow_client(server.port, stop))) for _ in range(40)]
    idle = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(20)]
    try:
        for t in slow:
            t.start()
        time.sleep(1.0)
        # 60 connections hang, more than the 16 workers; others are answered.
        latencies, failures, wall = run_clients(server, 8, 25, MIX)
        record(summary("8 clients x 25 requests beside 40 slow and 20 idle connections:", latencies, wall))
        assert failures == []
    finally:
        stop.set()
        for t in slow:
            t.join(30)
        for s in idle:
            s.close()
    # Each slow client was cut at the deadline and told so.
    assert len(answers) == 40
    for a in answers:
        status, body = status_and_body(a)
        assert status == 408 and "within 5 s" in body["error"]


def test_connections_beyond_the_bound_are_refused_at_once():
    server = Server("--connections", "8", "--workers", "2")
    held = []
    try:
        held = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(8)]
        time.sleep(0.5)
        started = time.monotonic()
        status, body = status_and_body(server.raw(b"GET /api/stations HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", wait_s=10))
        assert status == 503 and "8 connections are open" in body["error"]
        assert time.monotonic() - started < 5
        for s in held:
            s.close()
        held = []
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if server.get("/api/stations")[0] == 200:
                break
            time.sleep(0.2)
        assert server.get("/api/stations")[0] == 200
    finally:
        for s in held:
            s.close()
        server.stop()
