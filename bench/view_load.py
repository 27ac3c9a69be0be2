#!/usr/bin/python3
"""The browser view under load, side by side with the control it follows.

Each round runs a fresh control (I/O cycle every 100 ms, a simulated treatment) with quorvel-view
attached, once with no viewer and once with N viewers each holding the page's event stream, for
the same time; the order alternates. Reported per round and as medians: the control's I/O-cycle
lateness (median, 99th percentile, worst; from the control's own report at its stop) and the
view process's CPU use (user + system over the window, in % of one core). Also the log-in page's
time to first byte and the whole page's load on loopback.

Usage: bench/view_load.py --bin BUILD [--viewers 50] [--seconds 30] [--rounds 3]
"""
import argparse
import http.client
import os
import re
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "view", "assets")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def context(pem):
    return ssl.create_default_context(cafile=pem)


def login(port, pem):
    c = http.client.HTTPSConnection("127.0.0.1", port, context=context(pem), timeout=10)
    c.request("POST", "/login", urllib.parse.urlencode({"user": "VIEWER", "password": "VIEW1"}),
              {"Content-Type": "application/x-www-form-urlencoded"})
    r = c.getresponse()
    r.read()
    c.close()
    return r.getheader("Set-Cookie").split(";")[0]


def viewer(port, pem, cookie, stop, counts, i):
    c = http.client.HTTPSConnection("127.0.0.1", port, context=context(pem), timeout=10)
    c.request("GET", "/api/events", headers={"Cookie": cookie})
    r = c.getresponse()
    while not stop.is_set():
        line = r.fp.readline()
        if not line:
            break
        if line.startswith(b"event: state"):
            counts[i] += 1
    c.close()


def one_run(args, viewers):
    tmp = tempfile.mkdtemp(prefix="quorvel-view-bench-")
    site = os.path.join(tmp, "site")
    run = os.path.join(tmp, "run")
    os.mkdir(run, 0o700)
    sock = os.path.join(run, "control.socket")
    subprocess.run([os.path.join(args.bin, "tests", "view-test-site"), site], check=True)
    ini = os.path.join(site, "Configuration.ini")
    with open(ini) as f:
        text = f.read()
    with open(ini, "w") as f:
        f.write(re.sub(r"IORefreshInterval=\d+", "IORefreshInterval=100", text))
    pem = os.path.join(site, "ViewCertificate.pem")
    port = free_port()
    logs = {n: open(os.path.join(tmp, n + ".log"), "w") for n in ("control", "view", "sim")}
    control = subprocess.Popen([os.path.join(args.bin, "quorvel-control"), "--site", site,
                                "--socket", sock], stdout=logs["control"], stderr=logs["control"])
    while not os.path.exists(sock):
        time.sleep(0.1)
    view = subprocess.Popen([os.path.join(args.bin, "quorvel-view"), "--site", site, "--socket",
                             sock, "--listen", "127.0.0.1:%d" % port, "--assets", ASSETS],
                            stdout=logs["view"], stderr=logs["view"])
    sim = subprocess.Popen([os.path.join(args.bin, "quorvel-sim"), "--control", sock, "--site",
                            site, "--profile", "Short Demo", "--patient", "DOE JANE"],
                           stdout=logs["sim"], stderr=logs["sim"])
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            break
        except OSError:
            time.sleep(0.1)
    # First paint's budget: the log-in page's first byte and the view page with its files.
    t0 = time.perf_counter()
    c = http.client.HTTPSConnection("127.0.0.1", port, context=context(pem), timeout=10)
    c.request("GET", "/login.html")
    c.getresponse().read()
    ttfb = time.perf_counter() - t0
    cookie = login(port, pem)
    t0 = time.perf_counter()
    for path in ("/view.html", "/style.css", "/uPlot.min.css", "/texts.js", "/uPlot.iife.min.js",
                 "/view.js", "/api/texts"):
        c.request("GET", path, headers={"Cookie": cookie})
        c.getresponse().read()
    page = time.perf_counter() - t0
    c.close()

    stop = threading.Event()
    counts = [0] * viewers
    threads = [threading.Thread(target=viewer, args=(port, pem, cookie, stop, counts, i),
                                daemon=True) for i in range(viewers)]
    for t in threads:
        t.start()
    time.sleep(3)  # the streams settle
    cpu0, t0 = cpu_seconds(view.pid), time.monotonic()
    counts0 = sum(counts)
    time.sleep(args.seconds)
    cpu = (cpu_seconds(view.pid) - cpu0) / (time.monotonic() - t0) * 100
    updates = (sum(counts) - counts0) / max(1, viewers) / args.seconds
    stop.set()
    for p in (sim, view, control):
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(15)
        except subprocess.TimeoutExpired:
            p.kill()
    for f in logs.values():
        f.close()
    with open(os.path.join(tmp, "control.log")) as f:
        m = re.search(r"I/O cycle: (\d+) cycles, (\d+) missed, lateness median (\d+) us, "
                      r"p99 (\d+) us, max (\d+) us", f.read())
    shutil.rmtree(tmp, ignore_errors=True)
    if not m:
        raise RuntimeError("the control gave no timing report")
    return {"cycles": int(m.group(1)), "missed": int(m.group(2)), "median": int(m.group(3)),
            "p99": int(m.group(4)), "max": int(m.group(5)), "cpu": cpu, "updates": updates,
            "ttfb": ttfb * 1000, "page": page * 1000}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--viewers", type=int, default=50)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    results = {0: [], args.viewers: []}
    for r in range(args.rounds):
        order = (0, args.viewers) if r % 2 == 0 else (args.viewers, 0)
        for n in order:
            res = one_run(args, n)
            results[n].append(res)
            print("round %d, %2d viewers: I/O lateness median %5d us, p99 %6d us, max %6d us, "
                  "%d missed of %d; view CPU %5.2f %% of a core; %.2f updates/s per viewer; "
                  "log-in page first byte %.1f ms, view page with its files %.1f ms"
                  % (r + 1, n, res["median"], res["p99"], res["max"], res["missed"],
                     res["cycles"], res["cpu"], res["updates"], res["ttfb"], res["page"]),
                  flush=True)
    print("medians over %d rounds:" % args.rounds)
    base = results[0]
    load = results[args.viewers]
    for key, name in (("median", "I/O lateness median (us)"), ("p99", "I/O lateness p99 (us)"),
                      ("max", "I/O lateness max (us)"), ("cpu", "view CPU (% of a core)")):
        b = statistics.median(x[key] for x in base)
        l = statistics.median(x[key] for x in load)
        ratio = (l / b) if b else float("nan")
        print("  %-26s no viewer %8.2f   %d viewers %8.2f   ratio %.2f"
              % (name, b, args.viewers, l, ratio))
    return 0


if __name__ == "__main__":
    sys.exit(main())
