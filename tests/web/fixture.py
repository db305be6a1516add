"""What the page tests run against: a private folder, simulated displays,
a real totem-agent on a free loopback port, and headless Chromium."""
import argparse
import http.server
import io
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import unittest
import time
import urllib.error
import urllib.request
import zipfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

SKIPPED = 77

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


def wait_for(condition, what, timeout=20.0):
    """Polls `condition` until it returns something true; fails with `what`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except Exception:  # the page may be between two renderings
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting until {what}")
        time.sleep(0.1)


class Workspace:
    """A temporary folder: the ports folder (XDG_CONFIG_HOME), the agent's
    state folder and Chromium's profile all live in it."""

    # The programs under test, from the command line.
    agent = None
    sim = None

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="totem-web-test-")
        self.config = os.path.join(self.path, "config")
        self.ports = os.path.join(self.config, "totem", "ports")
        os.makedirs(self.ports)
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.config)

    def sub(self, name):
        path = os.path.join(self.path, name)
        os.makedirs(path, exist_ok=True)
        return path

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Process:
    """A child whose output is collected as it comes."""

    def __init__(self, argv, env):
        self.argv = argv
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._out = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in iter(self.proc.stdout.readline, b""):
            with self._lock:
                self._out.append(line.decode("utf-8", "replace"))

    def output(self):
        with self._lock:
            return "".join(self._out)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(timeout=5)
        self.proc.stdout.close()


class SimulatedDisplay(Process):
    """totem-sim linked as `port` (comN) in the workspace's ports folder."""

    def __init__(self, sim, work, port, *options):
        super().__init__([sim, "--as", port, *options], work.env)
        wait_for(lambda: "relié comme" in self.output() or self.proc.poll() is not None,
                 f"totem-sim is linked as {port}", 10)
        if self.proc.poll() is not None:
            raise RuntimeError(f"totem-sim did not start:\n{self.output()}")


def toml_string(text):
    return json.dumps(text)  # a JSON string is a TOML basic string


class Agent(Process):
    """totem-agent serving `displays` ({id: comN, or id: (comN, price
    pattern)}) on a loopback port of its own choosing, from a config file."""

    ADDRESS = re.compile(r"(http://127\.0\.0\.1:[0-9]+)/")

    def __init__(self, agent, work, displays, token=None, extra=(), state=None, name=None):
        """`extra`: more lines for the settings, after the displays (a
        [declaration] table); `state`: the state folder of an agent before
        this one (its journal), instead of a new one; `name`: the station's
        station_name."""
        self.token = token
        state = state or tempfile.mkdtemp(prefix="state-", dir=work.path)
        self.state = state
        config = [f"listen = {toml_string('127.0.0.1:0')}",
                  f"state_dir = {toml_string(state)}",
                  "refresh_minutes = 0"]
        if name is not None:
            config.append(f"station_name = {toml_string(name)}")
        if token is not None:
            token_file = os.path.join(state, "token")
            fd = os.open(token_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(fd, "w") as f:
                f.write(token + "\n")
            config.append(f"token_file = {toml_string(token_file)}")
        for display, where in displays.items():
            port, pattern = where if isinstance(where, tuple) else (where, None)
            # Every comN must already be a simulator's link: an unlinked name
            # would fall back to the machine's own serial ports.
            if not os.path.islink(os.path.join(work.ports, port)):
                raise RuntimeError(f"{port} is not linked to a simulator")
            config += ["[[display]]", f"id = {toml_string(display)}", f"port = {toml_string(port)}"]
            if pattern is not None:
                config.append(f"price_pattern = {toml_string(pattern)}")
        config += list(extra)
        config_file = os.path.join(state, "agent.toml")
        with open(config_file, "w") as f:
            f.write("\n".join(config) + "\n")
        # The agent writes its address there once it serves.
        ready_file = os.path.join(state, "ready")
        if os.path.exists(ready_file):  # an agent before this one's address
            os.remove(ready_file)
        argv = [agent, "--config", config_file, "--ready-file", ready_file]
        super().__init__(argv, work.env)
        found = wait_for(lambda: self._ready(ready_file) or self.proc.poll() is not None,
                         "the agent listens", 15)
        if self.proc.poll() is not None:
            raise RuntimeError(f"totem-agent did not start:\n{self.output()}")
        self.url = found.group(1)
        wait_for(self._healthy, "the agent answers /healthz", 15)

    def _ready(self, ready_file):
        try:
            with open(ready_file) as f:
                return self.ADDRESS.fullmatch(f.read().strip())
        except OSError:
            return None

    def _healthy(self):
        return self.get("/healthz")[0] == 200

    def request(self, method, path, body=None, headers=None):
        """(status, headers, body bytes); HTTP errors are answers too."""
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.url + path, data=data, method=method,
                                     headers=headers or {})
        if body is not None:
            req.add_header("Content-Type", "application/json")
        if self.token:
            req.add_header("Authorization", f"Bearer {self.token}")
        try:
            with urllib.request.urlopen(req, timeout=15) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()
        except OSError:
            return 0, {}, b""

    def get(self, path):
        return self.request("GET", path)

    def show(self, display, prices):
        """Sends `prices` through the API and waits for the display's answer;
        confirmed past the typing-error guard, since a test's prices jump."""
        status, _, body = self.request("POST", f"/api/v1/displays/{display}/price-sets?wait=10",
                                       {"prices": prices, "force": True})
        if status != 201:
            raise AssertionError(f"the agent refused {prices}: {status} {body!r}")
        return json.loads(body)


class FeedServer:
    """The national feed as published, on a loopback port of its own: a ZIP
    holding one ISO-8859-1 XML file, `xml()` as it is at each request."""

    def __init__(self, xml):
        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path != "/instantane.zip":
                    self.send_error(404)
                    return
                out = io.BytesIO()
                with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
                    z.writestr("PrixCarburants_instantane.xml", xml().encode("iso-8859-1"))
                body = out.getvalue()
                self.send_response(200)
                self.send_header("Content-Type", "application/zip")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/instantane.zip"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class FeedStationCase(unittest.TestCase):
    """A station that reads the feed: `feed_xml()` served, one simulated
    display "route" on com1 showing `shown`, an agent with [declaration]
    for `pdv` and the `settings` lines after it, and Chromium; all stopped
    after the class's tests."""
    pdv = ""
    settings = ()
    shown = {}

    @staticmethod
    def feed_xml():
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        cls.work = Workspace()
        cls.feed = FeedServer(cls.feed_xml)
        cls.sim = SimulatedDisplay(Workspace.sim, cls.work, "com1")
        cls.agent = Agent(Workspace.agent, cls.work, {"route": "com1"},
                          extra=["[declaration]", f'pdv_id = "{cls.pdv}"',
                                 f'source = "{cls.feed.url}"', *cls.settings])
        cls.agent.show("route", cls.shown)
        cls.browser = Browser(cls.work)
        cls.driver = cls.browser.driver

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.agent.stop()
        cls.sim.stop()
        cls.feed.stop()
        cls.work.remove()


class Browser:
    """Headless Chromium through chromedriver, with its own profile."""

    @staticmethod
    def options(profile):
        opts = webdriver.ChromeOptions()
        opts.binary_location = CHROMIUM
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--no-first-run", "--lang=fr-FR", "--window-size=1200,1400",
                    f"--user-data-dir={profile}"):
            opts.add_argument(arg)
        opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        return opts

    @staticmethod
    def start(profile):
        # A French browser, as the station's is: Chromium takes its language
        # (and the form of its date boxes) from LANG, not from --lang.
        env = dict(os.environ, LANG="fr_FR.UTF-8", LANGUAGE="fr")
        return webdriver.Chrome(service=Service(CHROMEDRIVER, env=env),
                                options=Browser.options(profile))

    @staticmethod
    def cannot_start():
        """Why Chromium cannot be driven here, or None when it can."""
        profile = tempfile.mkdtemp(prefix="totem-web-probe-")
        try:
            driver = Browser.start(profile)
            driver.quit()
            return None
        except Exception as e:  # a missing binary, a driver that will not run...
            return str(e).strip().splitlines()[0] if str(e).strip() else type(e).__name__
        finally:
            shutil.rmtree(profile, ignore_errors=True)

    def __init__(self, work):
        self.driver = Browser.start(work.sub("chromium-%d" % id(self)))

    def quit(self):
        self.driver.quit()


def run_tests(*cases):
    """Runs `cases` against the programs named on the command line; 77
    (skipped) only when Chromium or its driver cannot start."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--sim", required=True)
    args, rest = parser.parse_known_args()
    Workspace.agent, Workspace.sim = args.agent, args.sim
    # A zone with an offset, so the page's local times must be converted.
    os.environ.setdefault("TZ", "Europe/Paris")
    reason = Browser.cannot_start()
    if reason:
        print(f"SKIPPED: Chromium or chromedriver cannot start: {reason}")
        return SKIPPED
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(c) for c in cases)
    if rest:
        suite = unittest.defaultTestLoader.loadTestsFromNames(rest, __import__("__main__"))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1
