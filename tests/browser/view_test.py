#!/usr/bin/python3
"""The browser view as a user meets it: quorvel-control on the demo board with a simulated
treatment, quorvel-view on a free port, and headless Chromium driven through WebDriver.

Checks the certificate and TLS versions, the security headers and cookie flags, that nothing is
served without a session, a wrong password and a user without the right refused, then logs in,
follows the run for 20 s against what the control itself says, sees an alarm appear and logs out.
With --shots DIR it also saves the page at desktop and phone width.
"""
import argparse
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

FAILURES = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Rig:
    def __init__(self, args):
        self.bin = args.bin
        self.tmp = tempfile.mkdtemp(prefix="quorvel-view-test-")
        self.site = os.path.join(self.tmp, "site")
        self.run = os.path.join(self.tmp, "run")
        os.mkdir(self.run, 0o700)
        self.socket = os.path.join(self.run, "control.socket")
        self.port = free_port()
        self.procs = []
        subprocess.run([os.path.join(self.bin, "tests", "view-test-site"), self.site], check=True)
        self.pem = os.path.join(self.site, "ViewCertificate.pem")
        self.start("control", [os.path.join(self.bin, "quorvel-control"), "--site", self.site,
                               "--socket", self.socket, "--speed", "4"])
        self.wait_for(lambda: os.path.exists(self.socket), "the control's socket")
        self.start("view", [os.path.join(self.bin, "quorvel-view"), "--site", self.site,
                            "--socket", self.socket, "--listen", "127.0.0.1:%d" % self.port,
                            "--assets", args.assets, "--name", "Chamber 1",
                            "--peer", "Chamber 2=https://chamber2.example/"])
        self.wait_for(self.listening, "the view's port")

    def start(self, name, argv):
        log = open(os.path.join(self.tmp, name + ".log"), "w")
        self.procs.append((name, subprocess.Popen(argv, stdout=log, stderr=log)))

    def wait_for(self, predicate, what, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            if predicate():
                return
            time.sleep(0.1)
        raise RuntimeError("no " + what + " after %d s\n" % seconds + self.logs())

    def listening(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), 0.5).close()
            return True
        except OSError:
            return False

    def simulate(self, script):
        self.start("sim", [os.path.join(self.bin, "quorvel-sim"), "--control", self.socket,
                           "--site", self.site, "--profile", "Short Demo", "--patient", "DOE JANE",
                           "--auto-ack", "120"] + script)

    def probe(self):
        out = subprocess.run([os.path.join(self.bin, "tests", "view-test-site"), "--probe",
                              self.socket], check=True, capture_output=True, text=True)
        return json.loads(out.stdout)

    def logs(self):
        text = ""
        for name, _ in self.procs:
            with open(os.path.join(self.tmp, name + ".log")) as f:
                text += "--- %s\n%s" % (name, f.read()[-3000:])
        return text

    def stop(self):
        for _, p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)


def https(rig, context=None):
    ctx = context or ssl.create_default_context(cafile=rig.pem)
    return http.client.HTTPSConnection("127.0.0.1", rig.port, context=ctx, timeout=10)


def request(rig, method, path, body=None, cookie=None):
    c = https(rig)
    headers = {}
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    if cookie:
        headers["Cookie"] = cookie
    c.request(method, path, body=body, headers=headers)
    r = c.getresponse()
    data = r.read()
    c.close()
    return r, data


def login(rig, user, password):
    r, _ = request(rig, "POST", "/login", urllib.parse.urlencode({"user": user, "password": password}))
    cookie = r.getheader("Set-Cookie") or ""
    return r, cookie.split(";")[0] if cookie else None


def check_transport(rig):
    # The certificate made for the chamber verifies for the loopback address it names.
    c = https(rig)
    c.request("GET", "/login.html")
    r = c.getresponse()
    r.read()
    check(r.status == 200, "the log-in page over HTTPS with the chamber's certificate verified")
    check(c.sock.version() in ("TLSv1.2", "TLSv1.3"), "TLS 1.2 or later (%s)" % c.sock.version())
    c.close()
    for old in (ssl.TLSVersion.TLSv1, ssl.TLSVersion.TLSv1_1):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        try:
            ctx.minimum_version = old
            ctx.maximum_version = old
            ctx.set_ciphers("ALL:@SECLEVEL=0")
        except (ValueError, ssl.SSLError):
            continue
        try:
            c = https(rig, ctx)
            c.request("GET", "/login.html")
            c.getresponse().read()
            check(False, "%s refused" % old.name)
        except (ssl.SSLError, OSError):
            check(True, "%s refused" % old.name)
    # Plain HTTP gets no page.
    try:
        c = http.client.HTTPConnection("127.0.0.1", rig.port, timeout=5)
        c.request("GET", "/login.html")
        plain = c.getresponse().status
    except (http.client.HTTPException, OSError):
        plain = None
    check(plain is None or plain >= 400, "plain HTTP refused")

    r, _ = request(rig, "GET", "/login.html")
    csp = r.getheader("Content-Security-Policy") or ""
    check("default-src 'none'" in csp and "script-src 'self'" in csp and "unsafe" not in csp
          and "frame-ancestors 'none'" in csp, "strict Content-Security-Policy")
    check(r.getheader("Strict-Transport-Security", "").startswith("max-age="), "HSTS")
    check(r.getheader("X-Content-Type-Options") == "nosniff", "nosniff")
    check(r.getheader("X-Frame-Options") == "DENY", "no framing")
    check(r.getheader("Cache-Control") == "no-store", "no caching")


def check_refusals(rig):
    for path in ("/api/state", "/api/chart", "/api/events", "/api/chambers"):
        r, body = request(rig, "GET", path)
        check(r.status == 401 and b"DOE" not in body, "no data without a session: " + path)
    r, _ = request(rig, "GET", "/view.html")
    check(r.status == 303 and r.getheader("Location") == "/login.html",
          "the view page sends a visitor without a session to the log-in")
    r, _ = request(rig, "GET", "/api/state", cookie="qv_session=" + "0" * 64)
    check(r.status == 401, "a made-up session is refused")
    r, _ = request(rig, "GET", "/../site/Secrets.ini")
    check(r.status == 404, "only the page's own files are served")
    r, _ = request(rig, "PUT", "/api/state")
    check(r.status == 405, "nothing but reads, log-in and log-out")
    r, cookie = login(rig, "VIEWER", "wrong")
    check(cookie is None and r.getheader("Location") == "/login.html?e=refused",
          "a wrong password is refused")
    r, cookie = login(rig, "EDITOR", "EDIT1")
    check(cookie is None and r.getheader("Location") == "/login.html?e=right",
          "a user without the right is refused")
    # The session cookie's flags, and the patient's name only with the patient-data right.
    r, cookie = login(rig, "VIEWER", "VIEW1")
    flags = r.getheader("Set-Cookie", "")
    check(all(f in flags for f in ("HttpOnly", "Secure", "SameSite=Strict")),
          "the session cookie is HttpOnly, Secure, SameSite=Strict")
    return cookie


def check_limit(rig):
    # Failed log-ins from one address are limited: after five the right password waits too.
    for _ in range(5):
        login(rig, "NOBODY%d" % _, "wrong")
    r, cookie = login(rig, "VIEWER", "VIEW1")
    check(cookie is None and r.getheader("Location") == "/login.html?e=wait",
          "log-in attempts are limited per address")


def browser(width, height):
    options = Options()
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=%d,%d" % (width, height), "--ignore-certificate-errors"):
        options.add_argument(a)
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def text(driver, id_):
    # The page redraws its fields as the view's events arrive: an element found
    # a moment ago may be gone, so look it up afresh until it holds still.
    for _ in range(20):
        try:
            return driver.find_element(By.ID, id_).text
        except StaleElementReferenceException:
            time.sleep(0.05)
    return driver.find_element(By.ID, id_).text


def waiting(driver, seconds_):
    return WebDriverWait(driver, seconds_, ignored_exceptions=(StaleElementReferenceException,))


def seconds(clock):
    parts = [int(p) for p in clock.split(":") if p.strip().isdigit()]
    total = 0
    for p in parts:
        total = total * 60 + p
    return total


def browse(rig, args, viewer_cookie):
    driver = browser(1280, 900)
    base = "https://127.0.0.1:%d" % rig.port
    try:
        wait = waiting(driver, 20)
        driver.get(base + "/")
        wait.until(EC.presence_of_element_located((By.ID, "login-form")))
        driver.find_element(By.ID, "user").send_keys("NURSE")
        driver.find_element(By.ID, "password").send_keys("wrong")
        driver.find_element(By.ID, "login-button").click()
        wait.until(lambda d: "Invalid username" in text(d, "login-message"))
        check(True, "the page says a wrong password is refused")
        driver.find_element(By.ID, "user").send_keys("NURSE")
        driver.find_element(By.ID, "password").send_keys("NURSE1")
        driver.find_element(By.ID, "login-button").click()
        wait.until(lambda d: d.current_url.endswith("/view.html"))
        check("NURSE1" not in driver.current_url and "DOE" not in driver.current_url,
              "nothing about the user or the patient in the address")
        # The view page's first paint, as the browser measured it.
        paint = driver.execute_script(
            "const p = performance.getEntriesByName('first-contentful-paint');"
            "return p.length ? p[0].startTime : null;")
        check(paint is not None and paint < 1000, "first paint under 1 s (%s ms)" % paint)
        wait.until(lambda d: text(d, "state") == "Running")
        check(True, "the page shows the run running")
        check("DOE JANE" in text(driver, "patient"), "the patient's name for the patient-data right")

        # Follow the run for 20 s: the page keeps up with the control and the chart grows.
        samples0 = driver.execute_script("return window.quorvelView.samples()")
        matches = 0
        end = time.time() + 20
        rounds = 0
        while time.time() < end:
            time.sleep(2)
            rounds += 1
            control = rig.probe()
            page = driver.execute_script("return window.quorvelView.state()")
            shown = text(driver, "elapsed")
            lag = seconds(control["elapsed"]) - seconds(shown)
            # The page is at most two publications (and the control's speed of 4) behind.
            if (page["state"] == control["state"] and page["title"] == control["title"]
                    and 0 <= lag <= 12 and text(driver, "pressure") != ""):
                matches += 1
            else:
                print("  control %s %s, page %s %s" % (control["state"], control["elapsed"],
                                                       page["state"], shown))
        samples1 = driver.execute_script("return window.quorvelView.samples()")
        check(matches >= rounds - 1, "the page follows the control for 20 s (%d of %d)" %
              (matches, rounds))
        check(samples1 > samples0, "the chart grows (%d to %d samples)" % (samples0, samples1))
        check(len(driver.find_elements(By.CSS_SELECTOR, "#chart canvas")) == 1, "the chart is drawn")

        # The door opened under pressure: the alarm reaches the page.
        waiting(driver, 30).until(lambda d: any("door" in li.text.lower()
                                 for li in d.find_elements(By.CSS_SELECTOR, "#notices li")))
        check(True, "the alarm appears on the page")

        if args.shots:
            os.makedirs(args.shots, exist_ok=True)
            driver.save_screenshot(os.path.join(args.shots, "view-desktop.png"))
            driver.set_window_size(390, 844)
            time.sleep(1.5)
            width = driver.execute_script("return document.documentElement.scrollWidth")
            check(width <= 390, "no sideways scrolling at a phone's width (%d px)" % width)
            driver.save_screenshot(os.path.join(args.shots, "view-phone.png"))
            driver.set_window_size(1280, 900)
            driver.get(base + "/chambers.html")
            wait.until(lambda d: "Chamber 2" in text(d, "chambers"))
            driver.save_screenshot(os.path.join(args.shots, "chambers.png"))
            driver.get(base + "/view.html")
            wait.until(lambda d: text(d, "state") != "Connecting")

        # A viewer without the patient-data right gets the state without the name.
        r, body = request(rig, "GET", "/api/state", cookie=viewer_cookie)
        check(r.status == 200 and b"DOE" not in body and b"patient\"" not in body,
              "no patient's name without the patient-data right")

        driver.find_element(By.ID, "logout").click()
        wait.until(lambda d: "logged out" in text(d, "login-message"))
        driver.get(base + "/view.html")
        check(driver.current_url.endswith("/login.html"), "after log-out the view needs a log-in")
        if args.shots:
            driver.get(base + "/login.html?e=refused")
            driver.save_screenshot(os.path.join(args.shots, "login.png"))
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--shots", default=os.environ.get("QUORVEL_VIEW_SHOTS"))
    args = parser.parse_args()
    rig = Rig(args)
    try:
        check_transport(rig)
        viewer_cookie = check_refusals(rig)
        rig.simulate(["--at", "110", "door-open"])
        browse(rig, args, viewer_cookie)
        check_limit(rig)
        r, _ = request(rig, "GET", "/api/state", cookie=viewer_cookie)
        check(r.status == 200, "another user's session lives on after one logs out")
    except Exception:
        print(rig.logs())
        raise
    finally:
        rig.stop()
    if FAILURES:
        print("%d failed" % len(FAILURES))
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
