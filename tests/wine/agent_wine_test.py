"""totem-agent.exe under Wine, driven from Linux: sets reach the display
they name, a kill -9 loses no accepted set, its signing key kept from
others, a set pushed by head office through a TLS broker, and the Windows
service under Wine's service manager (install, start, stop within 5 s with
the exchange under way finished, uninstall that keeps the journal).

    agent_wine_test.py --agent-exe EXE --wrapper agent_under_wine.sh --sim SIM
                       --fleet TOTEM_FLEET
with WINEPREFIX and TOTEM_PTY_SHIM set (scripts/test-wine64.sh)."""
import argparse
import datetime
import filecmp
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from zoneinfo import ZoneInfo

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from fixture import Process, SimulatedDisplay, Workspace, toml_string, wait_for  # noqa: E402
from declaration_test import PDV, feed_zip  # noqa: E402

EXE = None
WRAPPER = None
FLEET = None  # the Linux totem-fleet: head office
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SETUP = os.environ.get("TOTEM_SETUP_EXE")
PRICES = {"sp98": "1,901", "go": "1,653"}
RECEIVED = ("SP98 1,901", "GO 1,653")  # how totem-sim names PRICES once received


def received(sim):
    return all(p in sim.output() for p in RECEIVED)


def winepath(path):
    """The Windows name of a Linux path: Wine's drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env():
    # With the pseudo-terminal shim: the first Wine program starts Wine's
    # service manager, and the service it starts inherits it.
    return dict(os.environ, WINEDEBUG="-all", LD_LIBRARY_PATH=os.environ["TOTEM_PTY_SHIM"],
                LD_PRELOAD="libtotem_pty_shim.so")


def wine(*args, timeout=60):
    env = wine_env()
    # Files, not pipes: the Wine processes this one starts (its server, the
    # service manager) keep its descriptors long after it has ended.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(["wine", *args], stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                              timeout=timeout, env=env)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(done.args, done.returncode, out.read(), err.read())


def pdf_text(work, pdf):
    """The text of a PDF as poppler's pdftotext lays it out."""
    if not pdf.startswith(b"%PDF-"):
        raise AssertionError(f"not a PDF: {pdf[:200]!r}")
    path = os.path.join(work.path, "lu.pdf")
    with open(path, "wb") as f:
        f.write(pdf)
    done = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, timeout=30)
    if done.returncode != 0:
        raise AssertionError(f"pdftotext could not read it: {done.stderr!r}")
    return done.stdout.decode("utf-8")


def mapping(path):
    """The process that has the program `path` mapped, or None."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/maps") as f:
                if path in f.read():
                    return int(pid)
        except OSError:
            pass
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Agent(Process):
    """The Windows agent on a state folder the test keeps across restarts."""

    def __init__(self, work, state, displays, settings=()):
        config = [f"listen = {toml_string('127.0.0.1:0')}",
                  f"state_dir = {toml_string(state)}", "refresh_minutes = 0"]
        config += settings  # before the tables
        for display, port in displays.items():
            config += ["[[display]]", f"id = {toml_string(display)}", f"port = {toml_string(port)}"]
        config_file = os.path.join(work.path, "agent.toml")
        with open(config_file, "w") as f:
            f.write("\n".join(config) + "\n")
        ready = os.path.join(work.path, "ready")
        if os.path.exists(ready):
            os.remove(ready)
        super().__init__([WRAPPER, "--config", config_file, "--ready-file", ready], work.env)

        def address():
            try:
                with open(ready) as f:
                    return re.fullmatch(r"(http://127\.0\.0\.1:[0-9]+)/", f.read().strip())
            except OSError:
                return None
        found = wait_for(lambda: address() or self.proc.poll() is not None, "the agent listens", 60)
        if self.proc.poll() is not None:
            raise RuntimeError(f"totem-agent.exe did not start:\n{self.output()}")
        self.url = found.group(1)


def request(url, method="GET", body=None):
    import urllib.error
    import urllib.request
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method)
    if body is not None:
        req.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(req, timeout=15) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()
    except OSError:
        return 0, b""


class AgentUnderWine(unittest.TestCase):
    def setUp(self):
        self.work = Workspace()
        self.sims = {}
        self.state = self.work.sub("state")

    def tearDown(self):
        for s in self.sims.values():
            s.stop()
        self.work.remove()

    def display(self, port, *options):
        self.sims[port] = SimulatedDisplay(Workspace.sim, self.work, port, *options)

    def test_a_set_reaches_the_display_it_names_and_no_other(self):
        self.display("com1")
        self.display("com2")
        agent = Agent(self.work, self.state, {"route": "com1", "boutique": "com2"})
        try:
            status, body = request(agent.url + "/api/v1/displays/boutique/price-sets?wait=10",
                                   "POST", {"prices": PRICES})
            self.assertEqual(status, 201, body)
            self.assertEqual(json.loads(body)["state"], "applied", body)
            wait_for(lambda: received(self.sims["com2"]), "com2 received the prices")
            self.assertNotIn("bloc reçu", self.sims["com1"].output())
        finally:
            agent.stop()

    def test_a_kill_loses_no_accepted_set(self):
        self.display("com1")
        agent = Agent(self.work, self.state, {"route": "com1"})
        later = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=1))
        accepted = []
        try:
            for n in range(5):
                prices = {"go": "1,6%02d" % n}
                status, body = request(agent.url + "/api/v1/displays/route/price-sets", "POST",
                                       {"prices": prices, "at": later.isoformat(timespec="seconds")})
                self.assertEqual(status, 201, body)
                accepted.append(json.loads(body)["id"])
        finally:
            agent.proc.kill()  # kill -9: no stop, no flush
            agent.proc.wait()
            agent.stop()
        again = Agent(self.work, self.state, {"route": "com1"})
        try:
            for n, set_id in enumerate(accepted):
                status, body = request(f"{again.url}/api/v1/price-sets/{set_id}")
                self.assertEqual(status, 200, body)
                got = json.loads(body)
                self.assertEqual(got["state"], "pending", got)
                self.assertEqual(got["prices"]["go"], "1,6%02d" % n, got)
        finally:
            again.stop()


    def test_the_report_is_a_pdf_from_folders_named_in_french(self):
        # The journal and the feed in folders whose names are not ASCII, as a
        # French station's may be; the PDF read back on Linux.
        state = self.work.sub("état")
        feed = os.path.join(self.work.sub("flux-été"), "instantané.zip")
        with open(feed, "wb") as f:
            f.write(feed_zip())
        self.display("com1")
        agent = Agent(self.work, state, {"route": "com1"},
                      ["[declaration]", f"pdv_id = {toml_string(PDV)}",
                       f"source = {toml_string(winepath(feed))}", "grace_minutes = 0"])
        # The report's days are Paris days, whatever this machine's zone.
        today = datetime.datetime.now(ZoneInfo("Europe/Paris")).date().isoformat()
        try:
            status, body = request(agent.url + "/api/v1/displays/route/price-sets?wait=10",
                                   "POST", {"prices": PRICES})
            self.assertEqual(status, 201, body)

            def checked():
                status, body = request(agent.url + "/api/v1/declaration")
                return status == 200 and '"ecart"' in body.decode("utf-8")
            wait_for(checked, "the sign's GO 1,653 found against the declared 1.659", 60)
            status, body = request(f"{agent.url}/api/v1/report?du={today}&au={today}")
            self.assertEqual(status, 200, body[:300])
            text = pdf_text(self.work, body)
            for line in ("Rapport d'affichage des prix", "(identifiant national 75001001)",
                         "chaîne de contrôle : vérifiée", "Afficheur « route »",
                         "1 jeu de prix affiché sur la période.", "2 constats sur la déclaration"):
                self.assertIn(line, text)
            self.assertRegex(text, r"GO +Gazole +écart +1,653 +1,659")
            self.assertRegex(text, r"SP98 +SP98 +écart +1,901 +1,899")
            status, body = request(f"{agent.url}/api/v1/report?du={today}&au={today}&format=csv")
            self.assertEqual(status, 200, body)
            self.assertIn("1,901", body.decode("utf-8"))
        finally:
            agent.stop()
        # totem-journal.exe writes the same report from that journal, into a
        # file named in French.
        pdf = os.path.join(state, "rapport-été.pdf")
        done = wine(os.path.join(os.path.dirname(EXE), "totem-journal.exe"), "rapport",
                    "--du", today, "--au", today, "--station", "Relais de l'Étang",
                    "--journal", winepath(os.path.join(state, "journal.sqlite")),
                    "-o", winepath(pdf))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(pdf, "rb") as f:
            text = pdf_text(self.work, f.read())
        self.assertIn("Station : Relais de l'Étang", text)
        self.assertIn("Afficheur « route »", text)
        self.assertRegex(text, r"GO +Gazole +écart +1,653 +1,659")

    def test_the_signing_key_is_made_for_the_service_only(self):
        # Wine shows a file's access list as its Unix mode: "others" is
        # everyone.
        agent = Agent(self.work, self.state, {})
        agent.stop()
        key = os.path.join(self.state, "journal.key")
        self.assertEqual(os.path.getsize(key), 32)
        self.assertEqual(os.stat(key).st_mode & 0o007, 0)


class Broker:
    """A private mosquitto set up as docs/mosquitto says, on free loopback
    ports: the stations on TLS with a private authority, head office on the
    plain local listener."""

    def __init__(self, work, stations):
        self.dir = work.sub("broker")
        d = self.dir
        self.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                  "-nodes", "-days", "2", "-subj", "/CN=totem test CA", "-keyout", f"{d}/ca.key",
                  "-out", f"{d}/ca.crt"])
        self.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                  "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", f"{d}/courtier.key",
                  "-out", f"{d}/courtier.csr"])
        with open(f"{d}/san.ext", "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        self.run(["openssl", "x509", "-req", "-in", f"{d}/courtier.csr", "-CA", f"{d}/ca.crt",
                  "-CAkey", f"{d}/ca.key", "-CAcreateserial", "-days", "2", "-extfile",
                  f"{d}/san.ext", "-out", f"{d}/courtier.crt"])
        for passwd, users in (("siege.passwd", ["siege"]), ("stations.passwd", stations)):
            open(f"{d}/{passwd}", "w").close()
            for user in users:
                self.run(["mosquitto_passwd", "-b", f"{d}/{passwd}", user, "pw-" + user])
                self.write(self.password_file(user), "pw-" + user + "\n", 0o600)
        docs = os.path.join(SOURCE, "docs", "mosquitto")
        with open(os.path.join(docs, "acl")) as f:
            self.write(f"{d}/acl", f.read())
        self.port, self.station_port, office_tls = free_port(), free_port(), free_port()
        os.makedirs(f"{d}/conf.d")
        for name, listeners in (("totem-courtier.conf", {"1883 127.0.0.1": self.port}),
                                ("totem-tls.conf", {"8883": self.station_port,
                                                    "8884": office_tls})):
            with open(os.path.join(docs, name)) as f:
                text = f.read().replace("/etc/mosquitto/totem/", d + "/")
            for documented, port in listeners.items():
                self.assertIn(f"listener {documented}\n", text)
                text = text.replace(f"listener {documented}\n", f"listener {port} 127.0.0.1\n")
            self.write(f"{d}/conf.d/{name}", text)
        self.write(f"{d}/mosquitto.conf",
                   f"user {os.environ.get('USER') or 'root'}\npersistence false\n"
                   f"log_dest file {d}/mosquitto.log\ninclude_dir {d}/conf.d\n")
        self.write(f"{d}/mosquitto.log", "")
        self.proc = subprocess.Popen(["/usr/sbin/mosquitto", "-c", f"{d}/mosquitto.conf"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_for(lambda: " running" in self.log() or self.proc.poll() is not None,
                 "mosquitto runs", 30)
        if self.proc.poll() is not None:
            raise RuntimeError("mosquitto did not start:\n" + self.log())

    @staticmethod
    def assertIn(part, text):
        if part not in text:
            raise AssertionError(f"docs/mosquitto lacks: {part!r}")

    @staticmethod
    def run(argv):
        subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    @staticmethod
    def write(path, text, mode=0o644):
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)

    def password_file(self, user):
        return os.path.join(self.dir, user + ".password")

    def log(self):
        with open(os.path.join(self.dir, "mosquitto.log"), errors="replace") as f:
            return f.read()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)

    def fleet(self, *args):
        return subprocess.run([FLEET, "--mqtt-url", f"mqtt://127.0.0.1:{self.port}",
                               "--username", "siege", "--password-file",
                               self.password_file("siege"), *args],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


class FleetUnderWine(unittest.TestCase):
    """The Windows station joins the fleet as a Linux one does: the same
    settings, the same topics, over TLS to the broker."""

    def setUp(self):
        self.work = Workspace()
        self.sim = SimulatedDisplay(Workspace.sim, self.work, "com1")
        self.broker = Broker(self.work, ["nord"])

    def tearDown(self):
        self.sim.stop()
        self.broker.stop()
        self.work.remove()

    def test_a_set_pushed_by_head_office_reaches_the_display(self):
        b = self.broker
        mqtt = ["[mqtt]", f"url = {toml_string(f'mqtts://127.0.0.1:{b.station_port}')}",
                'station = "nord"', 'username = "nord"',
                f"password_file = {toml_string(winepath(b.password_file('nord')))}",
                f"ca_file = {toml_string(winepath(os.path.join(b.dir, 'ca.crt')))}"]
        agent = Agent(self.work, self.work.sub("state"), {"route": "com1"}, mqtt)
        try:
            # Online once its TLS session is up: head office then knows it.
            wait_for(lambda: b"nord" in b.fleet("status").stdout, "the station is online", 60)
            pushed = b.fleet("push", "--station", "nord", "--display", "route", "--new",
                             "--sp98", "1,901", "--go", "1,653", "--wait", "60")
            self.assertEqual(pushed.returncode, 0, pushed.stdout + pushed.stderr)
            self.assertTrue(received(self.sim), self.sim.output())
            status, body = request(agent.url + "/api/v1/displays/route")
            self.assertEqual(status, 200, body)
            self.assertIn("1,901", body.decode())
        finally:
            agent.stop()
        self.assertIn("New client connected", b.log())


class TokenUnderWine(unittest.TestCase):
    """The token file on another address than 127.0.0.1: taken only when no
    one else may read it. Wine shows a file's Unix mode as its access list."""

    def setUp(self):
        self.work = Workspace()

    def tearDown(self):
        self.work.remove()

    def start(self, mode):
        """Starts the agent on a token of `mode`; (exit status or None
        while it serves, its output)."""
        token = os.path.join(self.work.path, "token")
        with open(token, "w") as f:
            f.write("0123456789abcdef0123\n")
        os.chmod(token, mode)
        config = os.path.join(self.work.path, "agent.toml")
        with open(config, "w") as f:
            f.write(f'listen = "127.0.0.2:{free_port()}"\nrefresh_minutes = 0\n'
                    f'token_file = {toml_string(token)}\n'
                    f'state_dir = {toml_string(self.work.sub("state"))}\n')
        ready = os.path.join(self.work.path, "ready")
        if os.path.exists(ready):  # left by the agent stopped before
            os.remove(ready)
        agent = Process([WRAPPER, "--config", config, "--ready-file", ready], self.work.env)
        try:
            wait_for(lambda: os.path.exists(ready) or agent.proc.poll() is not None,
                     "the agent serves or ends", 60)
            return agent.proc.poll(), agent.output()
        finally:
            agent.stop()
            os.remove(token)

    def test_a_token_others_may_read_is_refused(self):
        status, out = self.start(0o600)
        self.assertIsNone(status, out)
        status, out = self.start(0o644)
        self.assertEqual(status, 2, out)
        self.assertIn("lisible par d'autres (S-1-1-0)", out)


class ServiceCase(unittest.TestCase):
    """A test of the service TotemAgent, removed at the end."""

    def setUp(self):
        self.work = Workspace()
        self.sim = None

    def tearDown(self):
        wine(EXE, "--uninstall")
        subprocess.run(["wineserver", "-k"], check=False)
        if self.sim:
            self.sim.stop()
        self.work.remove()

    def start_wine(self):
        # The wrapper maps the ports. Wine ends its session, services
        # included, a few seconds after its last program: a persistent
        # server keeps the service manager up as Windows does.
        subprocess.run([WRAPPER, "--version"], env=self.work.env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-k"], check=False)
        # Its own traces (a dump of its objects when a test freezes one of
        # its processes) are not the programs' output.
        subprocess.run(["wineserver", "-p"], check=True, stderr=subprocess.DEVNULL)

    def state(self):
        """The service's state as sc names it; None when there is no service."""
        out = wine("sc", "query", "TotemAgent").stdout.decode("utf-8", "replace")
        m = re.search(r"STATE\s*:\s*\d+\s+(\w+)", out)
        return m.group(1) if m else None


class ServiceUnderWine(ServiceCase):
    """--install, sc start, sc stop, --uninstall, in Wine's service manager."""

    def test_install_start_stop_uninstall(self):
        # A silent display: the set sent just before the stop is under way
        # (ENQ, then the 300 ms window) when the stop comes.
        self.sim = SimulatedDisplay(Workspace.sim, self.work, "com1", "--silence")
        port = free_port()
        config = os.path.join(self.work.path, "agent.toml")
        with open(config, "w") as f:
            f.write(f'listen = "127.0.0.1:{port}"\nrefresh_minutes = 0\n'
                    '[[display]]\nid = "route"\nport = "com1"\n')
        self.start_wine()
        installed = wine(EXE, "--install", "--config", winepath(config))
        self.assertEqual(installed.returncode, 0, installed.stderr)
        self.assertIn("service TotemAgent installé", installed.stdout.decode())

        self.assertEqual(wine("sc", "start", "TotemAgent").returncode, 0)
        self.assertIn(self.state(), ("START_PENDING", "RUNNING"))
        # RUNNING only once the port listens.
        wait_for(lambda: self.state() == "RUNNING", "the service runs", 60)
        self.assertEqual(request(f"http://127.0.0.1:{port}/healthz")[0], 200)

        status, body = request(f"http://127.0.0.1:{port}/api/v1/displays/route/price-sets", "POST",
                               {"prices": PRICES})
        self.assertEqual(status, 201, body)
        wait_for(lambda: "ENQ reçu" in self.sim.output(), "the exchange began", 10)
        start = time.monotonic()
        wine("sc", "stop", "TotemAgent")
        wait_for(lambda: self.state() == "STOPPED", "the service stopped", 10)
        self.assertLess(time.monotonic() - start, 5.0 + 2.0)  # 5 s, and Wine's own start
        # The exchange under way ended with its EOT.
        wait_for(lambda: "EOT reçu" in self.sim.output(), "the display got its EOT", 5)
        self.assertEqual(request(f"http://127.0.0.1:{port}/healthz")[0], 0)

        removed = wine(EXE, "--uninstall")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertIsNone(self.state())
        # The journal stays: the station's proof. The service's log, which
        # no console shows, has its start and its stop.
        folder = os.path.join(os.environ["WINEPREFIX"], "drive_c", "ProgramData", "totem")
        self.assertTrue(os.path.exists(os.path.join(folder, "journal.sqlite")))
        with open(os.path.join(folder, "logs", "totem-agent.log"), encoding="utf-8") as f:
            log = f.read()
        self.assertIn(f"à l'écoute sur http://127.0.0.1:{port}/", log)
        self.assertIn("arrêt : arrêt demandé par le gestionnaire de services", log)


class SetupUnderWine(ServiceCase):
    """totem-setup-<version>.exe /S, again over itself, then its uninstaller /S."""

    def setUp(self):
        super().setUp()
        self.drive = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        self.folder = os.path.join(self.drive, "ProgramData", "totem")
        self.programs = os.path.join(self.drive, "Program Files", "Affichage Totem")
        self.menu = os.path.join(self.drive, "ProgramData", "Microsoft", "Windows", "Start Menu",
                                 "Programs")
        self.sim = SimulatedDisplay(Workspace.sim, self.work, "com1")
        # A slow display: each exchange with it takes most of a second.
        self.slow = SimulatedDisplay(Workspace.sim, self.work, "com2", "--delay", "290",
                                     "--nak-once")
        self.start_wine()
        # The station's own settings are there before: the setup keeps them.
        port = free_port()
        self.url = f"http://127.0.0.1:{port}"
        os.makedirs(self.folder, exist_ok=True)
        self.settings = os.path.join(self.folder, "agent.toml")
        with open(self.settings, "w") as f:
            f.write(f'listen = "127.0.0.1:{port}"\nrefresh_minutes = 0\n'
                    '[[display]]\nid = "route"\nport = "com1"\n'
                    '[[display]]\nid = "boutique"\nport = "com2"\n')

    def tearDown(self):
        self.slow.stop()
        super().tearDown()

    def install(self):
        """Runs the setup /S; it ends with the service running on the settings."""
        installed = wine(SETUP, "/S", timeout=120)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        wait_for(lambda: self.state() == "RUNNING", "the service runs", 60)
        wait_for(lambda: request(self.url + "/healthz")[0] == 200, "the service answers", 30)

    def uninstall(self):
        wine(os.path.join(self.programs, "desinstaller.exe"), "/S", timeout=120)
        # The uninstaller goes on from a copy of itself: wait for its work.
        wait_for(lambda: not os.path.exists(os.path.join(self.programs, "totem-agent.exe")),
                 "the programs are removed", 60)
        wait_for(lambda: self.state() is None, "the service is removed", 30)

    def send(self):
        """A set through the API, applied on com1; its id."""
        status, body = request(self.url + "/api/v1/displays/route/price-sets?wait=10", "POST",
                               {"prices": PRICES})
        self.assertEqual(status, 201, body)
        self.assertEqual(json.loads(body)["state"], "applied", body)
        wait_for(lambda: received(self.sim), "com1 received the prices")
        return json.loads(body)["id"]

    def verified_rows(self):
        """The installed totem-journal.exe's verdict on the service's journal."""
        done = wine(os.path.join(self.programs, "totem-journal.exe"), "verify")
        out = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, out + done.stderr.decode("utf-8", "replace"))
        return int(re.search(r"chaîne intacte : (\d+) lignes vérifiées", out).group(1))

    def log(self):
        with open(os.path.join(self.folder, "logs", "totem-agent.log"), encoding="utf-8") as f:
            return f.read()

    def test_installs_silently_and_its_uninstaller_keeps_the_journal(self):
        with open(self.settings, "rb") as f:
            own = f.read()
        self.install()
        for program in ("totem.exe", "totem-agent.exe", "totem-send.exe", "totem-journal.exe"):
            self.assertTrue(os.path.exists(os.path.join(self.programs, program)), program)
        self.assertTrue(os.path.exists(os.path.join(self.menu, "Affichage Totem.lnk")))
        with open(os.path.join(self.menu, "Page de la station.url")) as f:
            self.assertIn("URL=http://127.0.0.1:8421/", f.read())
        with open(self.settings, "rb") as f:
            self.assertEqual(f.read(), own)
        # Started by the setup, on the station's settings: a set reaches com1.
        self.send()
        # The journal's path as Windows writes it, one kind of separator.
        self.assertIn(" journal C:\\ProgramData\\totem\\journal.sqlite\n", self.log())

        self.uninstall()
        self.assertFalse(os.path.exists(os.path.join(self.menu, "Page de la station.url")))
        for kept in ("journal.sqlite", "journal.key", "agent.toml"):
            self.assertTrue(os.path.exists(os.path.join(self.folder, kept)), kept)

    def test_a_second_setup_upgrades_in_place(self):
        self.install()
        set_id = self.send()
        rows = self.verified_rows()
        kept = {}
        for name in ("agent.toml", "journal.key"):
            path = os.path.join(self.folder, name)
            with open(path, "rb") as f:
                kept[name] = (f.read(), os.stat(path).st_mode)
        # The running program marked as an older one: the setup must replace
        # it, which it can only once the service has let go of it.
        agent = os.path.join(self.programs, "totem-agent.exe")
        with open(agent, "ab") as f:
            f.write(b"older build")
        starts = self.log().count("à l'écoute sur ")
        # The setup comes while exchanges follow one another: the service
        # ends the one under way before it stops, and only then may its
        # program be replaced.
        feeding = threading.Event()

        def feed():
            n = 0
            while not feeding.is_set():
                n += 1
                request(self.url + "/api/v1/displays/boutique/price-sets", "POST",
                        {"prices": {"go": "1,6%02d" % (n % 100)}})
                feeding.wait(0.1)
        feeder = threading.Thread(target=feed)
        feeder.start()
        try:
            wait_for(lambda: "ENQ reçu" in self.slow.output(), "the exchanges began", 10)
            self.install()
        finally:
            feeding.set()
            feeder.join()
        self.assertTrue(filecmp.cmp(agent, EXE, shallow=False), "the older program is left")
        log = self.log()
        self.assertEqual(log.count("à l'écoute sur "), starts + 1, log)
        self.assertIn("arrêt : arrêt demandé par le gestionnaire de services", log)
        # Settings and key as they were, the journal whole, the set still known.
        for name, (content, mode) in kept.items():
            path = os.path.join(self.folder, name)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), content, name)
            self.assertEqual(os.stat(path).st_mode, mode, name)
        self.assertGreaterEqual(self.verified_rows(), rows)
        status, body = request(f"{self.url}/api/v1/price-sets/{set_id}")
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body)["state"], "applied", body)
        self.uninstall()

    def test_a_program_held_open_fails_the_setup_once_the_service_runs_again(self):
        # totem-send.exe frozen while it runs, its program open: a display
        # that takes 290 ms for each reply leaves time to find it.
        held = SimulatedDisplay(Workspace.sim, self.work, "com3", "--delay", "290")
        self.start_wine()  # maps com3 as well
        self.install()
        send = os.path.join(self.programs, "totem-send.exe")
        sender = subprocess.Popen(["wine", send, "-p", "com3", "--go", "1,600", "--no-journal"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=wine_env())
        holder = None
        try:
            # Wine runs it in a process of its own, which maps the program.
            holder = wait_for(lambda: mapping(send), "totem-send.exe runs", 30)
            os.kill(holder, signal.SIGSTOP)
            with open(send, "ab") as f:
                f.write(b"older build")
            upgraded = wine(SETUP, "/S", timeout=120)
            self.assertNotEqual(upgraded.returncode, 0)
            with open(send, "rb") as f:
                self.assertTrue(f.read().endswith(b"older build"))
            # What could be replaced is, and the service runs.
            self.assertTrue(filecmp.cmp(os.path.join(self.programs, "totem-agent.exe"), EXE,
                                        shallow=False))
            wait_for(lambda: self.state() == "RUNNING", "the service runs", 60)
        finally:
            if holder:
                os.kill(holder, signal.SIGCONT)
            sender.wait(60)
            held.stop()
        self.uninstall()


def main():
    global EXE, WRAPPER, FLEET
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent-exe", required=True)
    parser.add_argument("--wrapper", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--fleet", required=True)
    args, rest = parser.parse_known_args()
    EXE, WRAPPER, FLEET, Workspace.sim = args.agent_exe, args.wrapper, args.fleet, args.sim
    os.environ["TOTEM_AGENT_EXE"] = EXE
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    if rest:
        suite = unittest.defaultTestLoader.loadTestsFromNames(rest, sys.modules[__name__])
    return 0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
