#!/usr/bin/env python3
"""Runs the fleet benchmark for each N given: see bench/fleet.sh."""
import argparse
import json
import os
import pwd
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRICES = ["--sp98", "1,899", "--sp95", "1,859", "--go", "1,659", "--gpl", "0,999"]
PAYLOAD = "81,89971,85931,65960,999"
TICK = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def rss_kib(pid, field="VmRSS:"):
    """VmHWM: for the peak."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def wait_for(cond, timeout, what):
    end = time.time() + timeout
    while time.time() < end:
        if cond():
            return
        time.sleep(0.1)
    raise SystemExit(f"fleet bench: {what} did not happen within {timeout} s")


def percentile(values, p):
    ordered = sorted(values)
    k = max(0, min(len(ordered) - 1, int(round(p / 100 * len(ordered) + 0.5)) - 1))
    return ordered[k]


class Fleet:
    def __init__(self, build, n, work):
        self.build, self.n, self.work = build, n, work
        self.port = free_port()
        self.station_port = free_port()
        self.office_tls_port = free_port()
        self.children = []
        self.stations = [f"st-{i:04d}" for i in range(n)]

    def start_broker(self, saves_on_changes=True, plain_station_port=None):
        """The broker as docs/mosquitto sets it up, with our paths and ports;
        saves_on_changes=False swaps its saving for the fixed interval the
        document offers for large fleets; plain_station_port adds a listener
        for the stations' accounts without TLS (the load simulator's: its
        shared loops cannot make libmosquitto's TLS handshake)."""
        w = self.work + "/"
        me = pwd.getpwuid(os.geteuid()).pw_name
        os.makedirs(w + "conf.d", exist_ok=True)
        with open(w + "mosquitto.conf", "w") as f:  # as Debian's, with our paths
            f.write(f"user {me}\npid_file {w}mosquitto.pid\npersistence true\n"
                    f"persistence_location {w}\nlog_dest file {w}mosquitto.log\n"
                    f"include_dir {w}conf.d\n")
        for name, swaps in [("totem-courtier.conf",
                             [("listener 1883 127.0.0.1", f"listener {self.port} 127.0.0.1")]),
                            ("totem-tls.conf",
                             [("listener 8883\n", f"listener {self.station_port} 127.0.0.1\n"),
                              ("listener 8884\n", f"listener {self.office_tls_port} 127.0.0.1\n")])]:
            conf = open(os.path.join(ROOT, "docs/mosquitto", name)).read()
            for old, new in swaps + [("/etc/mosquitto/totem/", w)]:
                assert old in conf, old
                conf = conf.replace(old, new)
            if not saves_on_changes:
                conf = conf.replace("autosave_on_changes true", "autosave_on_changes false")
                conf = conf.replace("autosave_interval 1\n", "autosave_interval 10\n")
            open(w + "conf.d/" + name, "w").write(conf)
        if plain_station_port:
            # After the documented files, which set per_listener_settings.
            open(w + "conf.d/zz-plain-stations.conf", "w").write(
                f"listener {plain_station_port} 127.0.0.1\nuse_username_as_clientid true\n"
                f"allow_anonymous false\npassword_file {w}stations.passwd\nacl_file {w}acl\n")
        shutil.copy(os.path.join(ROOT, "docs/mosquitto/acl"), w + "acl")
        for file, users in [("stations.passwd", self.stations), ("siege.passwd", ["siege"])]:
            with open(w + file, "w") as f:
                for user in users:
                    f.write(f"{user}:pw-{user}\n")
            os.chmod(w + file, 0o600)
            if users:  # mosquitto_passwd -U refuses an empty file
                subprocess.run(["mosquitto_passwd", "-U", w + file], check=True)
        for user in self.stations + ["siege"]:
            path = f"{w}{user}.password"
            with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
                f.write(f"pw-{user}\n")
        # The broker's authority and certificate, for the stations' TLS.
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
        subprocess.run(["openssl", "req", "-x509", *ec, "-days", "2", "-subj", "/CN=bench CA",
                        "-keyout", w + "ca.key", "-out", w + "ca.crt"], **quiet)
        subprocess.run(["openssl", "req", *ec, "-subj", "/CN=127.0.0.1", "-keyout",
                        w + "courtier.key", "-out", w + "courtier.csr"], **quiet)
        open(w + "san.ext", "w").write("subjectAltName=IP:127.0.0.1\n")
        subprocess.run(["openssl", "x509", "-req", "-in", w + "courtier.csr", "-CA", w + "ca.crt",
                        "-CAkey", w + "ca.key", "-CAcreateserial", "-days", "2", "-extfile",
                        w + "san.ext", "-out", w + "courtier.crt"], **quiet)
        self.broker = subprocess.Popen([shutil.which("mosquitto") or "/usr/sbin/mosquitto",
                                        "-c", w + "mosquitto.conf"],
                                       stderr=open(w + "mosquitto.stderr", "w"))
        self.children.append(self.broker)

        def up():
            try:
                for port in (self.port, self.station_port):
                    socket.create_connection(("127.0.0.1", port), 0.2).close()
                return True
            except OSError:
                return False
        wait_for(up, 20, "the broker listening")

    def start_displays(self):
        self.displays = subprocess.Popen([f"{self.build}/bench/fleet-displays", str(self.n)],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.children.append(self.displays)
        self.devices = []
        for line in self.displays.stdout:
            if line.strip() == "ready":
                break
            self.devices.append(line.split()[2])

    def start_agents(self):
        self.agents = []
        for station, device in zip(self.stations, self.devices):
            d = f"{self.work}/{station}"
            os.mkdir(d)
            with open(f"{d}/agent.toml", "w") as f:
                f.write(f'listen = "127.0.0.1:0"\nstate_dir = "{d}"\nrefresh_minutes = 0\n'
                        f'[[display]]\nid = "totem"\nport = "{device}"\n'
                        f'[mqtt]\nurl = "mqtts://127.0.0.1:{self.station_port}"\n'
                        f'station = "{station}"\nusername = "{station}"\n'
                        f'password_file = "{self.work}/{station}.password"\n'
                        f'ca_file = "{self.work}/ca.crt"\n')
            p = subprocess.Popen([f"{self.build}/agent/totem-agent", "--config", f"{d}/agent.toml"],
                                 stdout=subprocess.DEVNULL, stderr=open(f"{d}/agent.log", "w"))
            self.agents.append(p)
            self.children.append(p)

    def fleet(self, *args, timeout=600):
        cmd = [f"{self.build}/fleet/totem-fleet", "--mqtt-url", f"mqtt://127.0.0.1:{self.port}",
               "--username", "siege", "--password-file", f"{self.work}/siege.password", *args]
        return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)

    def online(self):
        r = self.fleet("status", "--json")
        if r.returncode != 0:
            return 0
        return sum(1 for s in json.loads(r.stdout)
                   if s["presence"] == "online" and s["displays"])

    def stop(self):
        for p in reversed(self.children):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.children:
            try:
                p.wait(20)
            except subprocess.TimeoutExpired:
                p.kill()


def run(build, n):
    work = tempfile.mkdtemp(prefix=f"totem-fleet-bench-{n}-")
    f = Fleet(build, n, work)
    try:
        f.start_broker()
        f.start_displays()
        started = time.time()
        f.start_agents()
        wait_for(lambda: f.online() == n, 120 + n // 5, f"{n} stations online")
        online_s = time.time() - started
        time.sleep(2)  # let the start settle before counting CPU
        pids = [p.pid for p in f.agents]
        cpu0 = {pid: cpu_seconds(pid) for pid in pids + [f.broker.pid]}
        t0 = time.time()
        push = f.fleet("push", "--all", *PRICES, "--wait", "300")
        push_s = time.time() - t0
        cpu1 = {pid: cpu_seconds(pid) for pid in pids + [f.broker.pid]}
        # And what head office sees right after.
        t1 = time.time()
        status = f.fleet("status")
        status_s = time.time() - t1
        in_step = sum(1 for line in status.stdout.splitlines()[1:] if " à jour " in line)
        rss = sorted(rss_kib(pid) for pid in pids)
        broker_rss = rss_kib(f.broker.pid)
        f.displays.stdin.close()
        accepted = {}
        for line in f.displays.stdout:
            _, i, ms, payload = line.split(maxsplit=3)
            if payload.strip() == PAYLOAD and int(ms) / 1000 >= t0:
                accepted.setdefault(int(i), []).append(int(ms) / 1000 - t0)
        f.displays.wait()
        lat = [v[0] * 1000 for v in accepted.values()]
        twice = sum(1 for v in accepted.values() if len(v) > 1)
        applied = sum(1 for line in push.stdout.splitlines()[1:] if " appliqué " in line)
        print(f"N={n}: {n} agents online in {online_s:.1f} s; push --all exit {push.returncode}, "
              f"{applied}/{n} applied, totem-fleet done in {push_s:.2f} s")
        if lat:
            print(f"N={n}: push to block accepted (ms): median {statistics.median(lat):.0f}, "
                  f"p99 {percentile(lat, 99):.0f}, max {max(lat):.0f}; "
                  f"{len(lat)}/{n} displays accepted it, {twice} more than once")
        print(f"N={n}: status after the push: exit {status.returncode} in {status_s:.2f} s, "
              f"{in_step}/{n} à jour")
        agents_cpu = sum(cpu1[p] - cpu0[p] for p in pids)
        print(f"N={n}: CPU during the push: broker {cpu1[f.broker.pid] - cpu0[f.broker.pid]:.2f} s, "
              f"agents {agents_cpu:.2f} s in all ({agents_cpu / n * 1000:.1f} ms each)")
        print(f"N={n}: RSS: agent median {statistics.median(rss) / 1024:.1f} MiB, "
              f"max {rss[-1] / 1024:.1f} MiB; broker {broker_rss / 1024:.1f} MiB")
        if push.returncode != 0:
            print(push.stdout + push.stderr, file=sys.stderr)
        return (push.returncode == 0 and len(lat) == n and twice == 0 and
                status.returncode == 0 and in_step == n)
    finally:
        f.stop()
        shutil.rmtree(work, ignore_errors=True)


def run_retained(build, n, saves_on_changes):
    """N stations that exist only as the broker's retained messages (three
    each, all offline): status, then a push to all of them."""
    work = tempfile.mkdtemp(prefix=f"totem-fleet-retained-{n}-")
    f = Fleet(build, 0, work)
    label = (f"retained N={n}, " +
             ("saved on every change" if saves_on_changes else "saved every 10 s"))
    try:
        f.start_broker(saves_on_changes)
        load = subprocess.run([f"{build}/bench/fleet-retained", str(f.port),
                               f"{work}/siege.password", str(n), "16"],
                              capture_output=True, text=True, timeout=3600)
        print(f"{label}: loaded over 16 connections: {load.stdout.strip()}")
        cpu0 = cpu_seconds(f.broker.pid)
        t0 = time.time()
        status = f.fleet("status")
        status_s = time.time() - t0
        rows = len(status.stdout.splitlines()) - 1
        t1 = time.time()
        push = f.fleet("push", "--all", *PRICES, "--wait", "5", timeout=3600)
        push_s = time.time() - t1
        offline = sum(1 for line in push.stdout.splitlines()[1:] if " hors ligne " in line)
        t2 = time.time()
        after = f.fleet("status", "--json")
        after_s = time.time() - t2
        kept = sum(1 for s in json.loads(after.stdout or "[]")
                   if s["displays"] and s["displays"][0]["state"] == "offline")
        fleet_rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        print(f"{label}: status exit {status.returncode} in {status_s:.2f} s, {rows} rows; "
              f"push --all exit {push.returncode} in {push_s:.1f} s, {offline}/{n} hors ligne; "
              f"status after: {after_s:.2f} s, {kept}/{n} waiting for the new set")
        print(f"{label}: broker CPU {cpu_seconds(f.broker.pid) - cpu0:.1f} s, "
              f"RSS {rss_kib(f.broker.pid) / 1024:.1f} MiB; "
              f"largest child (totem-fleet) RSS {fleet_rss / 1024:.1f} MiB")
        return status.returncode == 0 and rows == n and kept == n
    finally:
        f.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--retained", type=int, action="append", default=[],
                    help="also N stations kept as retained messages only")
    ap.add_argument("sizes", nargs="*", type=int)
    a = ap.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    print(f"machine: {os.cpu_count()} cpus, load average {os.getloadavg()[0]:.2f}, "
          f"open files limit {hard}")
    ok = True
    for n in ([1] + a.sizes if a.sizes else []):  # N = 1: one exchange, the reference
        ok = run(a.build, n) and ok
    for n in a.retained:
        for on_changes in (True, False):
            ok = run_retained(a.build, n, on_changes) and ok
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
