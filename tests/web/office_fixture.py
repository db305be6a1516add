"""What head office's page tests run against, beside the agent's fixture:
a private Mosquitto with the documented access list, real agents of three
stations on it (their displays simulated), and a real totem-office."""
import json
import os
import pwd
import shutil
import socket
import subprocess
import time
import urllib.parse
import urllib.request
import http.cookiejar

from fixture import Agent, Process, SimulatedDisplay, Workspace, wait_for

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MOSQUITTO = shutil.which("mosquitto") or "/usr/sbin/mosquitto"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def password(user):
    return f"{user} a un long secret"


class Broker(Process):
    """Mosquitto on one loopback listener for head office and the stations,
    each with its account, under docs/mosquitto/acl."""

    def __init__(self, work, stations):
        self.dir = work.sub("courtier")
        self.port = free_port()
        d = self.dir
        with open(f"{d}/passwd", "w") as f:
            for user in ["siege"] + stations:
                f.write(f"{user}:pw-{user}\n")
        subprocess.run(["mosquitto_passwd", "-U", f"{d}/passwd"], check=True)
        for user in ["siege"] + stations:
            path = f"{d}/{user}.password"
            with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
                f.write(f"pw-{user}\n")
        shutil.copy(os.path.join(ROOT, "docs/mosquitto/acl"), f"{d}/acl")
        me = pwd.getpwuid(os.geteuid()).pw_name
        with open(f"{d}/mosquitto.conf", "w") as f:
            f.write(f"user {me}\npersistence true\npersistence_location {d}/\n"
                    f"log_dest file {d}/mosquitto.log\nper_listener_settings true\n"
                    f"listener {self.port} 127.0.0.1\nallow_anonymous false\n"
                    f"password_file {d}/passwd\nacl_file {d}/acl\n")
        super().__init__([MOSQUITTO, "-c", f"{d}/mosquitto.conf"], work.env)

        def up():
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return True
            except OSError:
                return self.proc.poll() is not None
        wait_for(up, "the broker listens", 15)
        if self.proc.poll() is not None:
            raise RuntimeError(f"mosquitto did not start:\n{self.output()}")

    def password_file(self, user):
        return f"{self.dir}/{user}.password"


class Station:
    """A station: its simulated display linked as `port`, its agent on the
    broker under its own name."""

    def __init__(self, work, broker, name, port, *sim_options, label=None, settings=()):
        """`label`: the name its settings give it for people (station_name);
        `settings`: more lines of its agent.toml."""
        self.name, self.work, self.port, self.label = name, work, port, label
        self.sim = SimulatedDisplay(Workspace.sim, work, port, *sim_options)
        self.mqtt = ["[mqtt]", f'url = "mqtt://127.0.0.1:{broker.port}"', f'station = "{name}"',
                     f'username = "{name}"', f'password_file = "{broker.password_file(name)}"',
                     *settings]
        self.agent = Agent(Workspace.agent, self.work, {"totem": self.port}, extra=self.mqtt,
                           name=label)

    def start_agent(self):
        """The same station again, with what it remembers."""
        self.agent = Agent(Workspace.agent, self.work, {"totem": self.port}, extra=self.mqtt,
                           state=self.agent.state, name=self.label)

    def accepted(self):
        """The blocks the display acknowledged, as its log says."""
        return [line.split("prix reçus :", 1)[1].strip() for line in self.sim.output().splitlines()
                if "prix reçus" in line]

    def stop(self):
        self.agent.stop()
        self.sim.stop()


class Office(Process):
    """totem-office serve on a free loopback port, with its users."""

    program = None

    def __init__(self, work, broker, users, extra=""):
        d = work.sub("siege")
        users_file = f"{d}/users"
        for user, role in users.items():
            subprocess.run([Office.program, "user", "add", user, "--role", role, "--password-fd",
                            "0", "--users-file", users_file], input=password(user) + "\n",
                           text=True, check=True, stdout=subprocess.DEVNULL)
        with open(f"{d}/office.toml", "w") as f:
            f.write(f'[office]\nlisten = "127.0.0.1:0"\nstate_dir = "{d}/state"\n'
                    f'users_file = "{users_file}"\n{extra}\n[office.mqtt]\n'
                    f'url = "mqtt://127.0.0.1:{broker.port}"\nusername = "siege"\n'
                    f'password_file = "{broker.password_file("siege")}"\n')
        ready = f"{d}/ready"
        super().__init__([Office.program, "serve", "--config", f"{d}/office.toml",
                          "--ready-file", ready], work.env)
        wait_for(lambda: os.path.exists(ready) or self.proc.poll() is not None,
                 "the office listens", 15)
        if self.proc.poll() is not None:
            raise RuntimeError(f"totem-office did not start:\n{self.output()}")
        self.url = open(ready).read().strip().rstrip("/")


class Client:
    """The office's API as a program sees it: a session cookie, its token."""

    def __init__(self, office):
        self.url = office.url
        self.opener = urllib.request.build_opener(
            urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        self.csrf = ""

    def call(self, method, path, fields=None):
        data = None if fields is None else urllib.parse.urlencode(
            dict(fields, csrf=self.csrf)).encode()
        req = urllib.request.Request(self.url + path, data=data, method=method)
        if data is not None:
            req.add_header("Content-Type", "application/x-www-form-urlencoded")
        try:
            with self.opener.open(req, timeout=15) as r:
                status, body = r.status, r.read()
        except urllib.error.HTTPError as e:
            status, body = e.code, e.read()
        j = json.loads(body or b"null") if body[:1] in (b"{", b"[") else body.decode()
        if isinstance(j, dict) and "csrf" in j:
            self.csrf = j["csrf"]
        return status, j

    def login(self, user):
        self.call("GET", "/api/v1/session")
        return self.call("POST", "/api/v1/login", {"user": user, "password": password(user)})
