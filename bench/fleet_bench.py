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


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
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
        self.children = []
        self.stations = [f"st-{i:04d}" for i in range(n)]

    def start_broker(self):
        conf = open(os.path.join(ROOT, "docs/mosquitto/mosquitto.conf")).read()
        me = pwd.getpwuid(os.geteuid()).pw_name
        w = self.work + "/"
        for old, new in [("user mosquitto", f"user {me}"), ("/run/mosquitto/", w),
                         ("/var/lib/mosquitto/", w), ("/var/log/mosquitto/", w),
                         ("/etc/mosquitto/totem/", w),
                         ("listener 1883 127.0.0.1", f"listener {self.port} 127.0.0.1")]:
            assert old in conf, old
            conf = conf.replace(old, new)
        # The benchmark needs no TLS listener: drop it and its files.
        conf = conf[:conf.index("# Écoute TLS")]
        open(w + "mosquitto.conf", "w").write(conf)
        shutil.copy(os.path.join(ROOT, "docs/mosquitto/acl"), w + "acl")
        with open(w + "passwd", "w") as f:
            for user in self.stations + ["siege"]:
                f.write(f"{user}:pw-{user}\n")
        os.chmod(w + "passwd", 0o600)
        subprocess.run(["mosquitto_passwd", "-U", w + "passwd"], check=True)
        for user in self.stations + ["siege"]:
            path = f"{w}{user}.password"
            with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
                f.write(f"pw-{user}\n")
        self.broker = subprocess.Popen([shutil.which("mosquitto") or "/usr/sbin/mosquitto",
                                        "-c", w + "mosquitto.conf"],
                                       stderr=open(w + "mosquitto.stderr", "w"))
        self.children.append(self.broker)

        def up():
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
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
                        f'[mqtt]\nurl = "mqtt://127.0.0.1:{self.port}"\nstation = "{station}"\n'
                        f'username = "{station}"\npassword_file = "{self.work}/{station}.password"\n')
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
        agents_cpu = sum(cpu1[p] - cpu0[p] for p in pids)
        print(f"N={n}: CPU during the push: broker {cpu1[f.broker.pid] - cpu0[f.broker.pid]:.2f} s, "
              f"agents {agents_cpu:.2f} s in all ({agents_cpu / n * 1000:.1f} ms each)")
        print(f"N={n}: RSS: agent median {statistics.median(rss) / 1024:.1f} MiB, "
              f"max {rss[-1] / 1024:.1f} MiB; broker {broker_rss / 1024:.1f} MiB")
        if push.returncode != 0:
            print(push.stdout + push.stderr, file=sys.stderr)
        return push.returncode == 0 and len(lat) == n and twice == 0
    finally:
        f.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("sizes", nargs="+", type=int)
    a = ap.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    print(f"machine: {os.cpu_count()} cpus, load average {os.getloadavg()[0]:.2f}, "
          f"open files limit {hard}")
    ok = True
    for n in [1] + a.sizes:  # N = 1: a single station's exchange, the reference
        ok = run(a.build, n) and ok
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
