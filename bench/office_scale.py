#!/usr/bin/env python3
"""Head office at scale: see bench/office_scale.sh. N whole stations
(fleet-load: the station core and the real MQTT binding each, displays in
memory) on one Mosquitto set up as docs/mosquitto documents it; totem-office
on the broker; one proposal to every
station, approved by a second person; the time from the approval to each
sign's accepted block, the broker's CPU and memory, the office's memory
and its board's latency; then the broker restarted and the stations'
wave of reconnections counted."""
import argparse
import http.cookiejar
import json
import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fleet_bench import Fleet, cpu_seconds, free_port, percentile, rss_kib, wait_for  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRICES = {"sp98": "1,899", "sp95": "1,859", "go": "1,659", "gpl": "0,999"}
PAYLOAD = "81,89971,85931,65960,999"


def ms_stats(values):
    if not values:
        return "none"
    return (f"p50 {statistics.median(values):.0f} / p99 {percentile(values, 99):.0f} / "
            f"max {max(values):.0f} ms")


class Web:
    """A browser's session on the office: its cookie, its CSRF token."""

    def __init__(self, url):
        self.url = url
        self.opener = urllib.request.build_opener(
            urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        self.csrf = ""

    def call(self, method, path, fields=None):
        data = None
        if fields is not None:
            data = urllib.parse.urlencode(dict(fields, csrf=self.csrf)).encode()
        req = urllib.request.Request(self.url + path, data=data, method=method)
        if data is not None:
            req.add_header("Content-Type", "application/x-www-form-urlencoded")
        try:
            with self.opener.open(req, timeout=120) as r:
                body = json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            raise SystemExit(f"office: {method} {path}: {e.code} {e.read()[:300]!r}")
        if isinstance(body, dict) and "csrf" in body:
            self.csrf = body["csrf"]
        return body

    def login(self, user):
        self.call("GET", "/api/v1/session")
        self.call("POST", "/api/v1/login", {"user": user, "password": f"{user} a un long secret"})


class Office:
    def __init__(self, build, work, broker_port, siege_password):
        self.dir = f"{work}/office"
        os.makedirs(self.dir)
        users = f"{self.dir}/users"
        for user, role in (("paul", "auteur"), ("claire", "valideur")):
            subprocess.run([f"{build}/office/totem-office", "user", "add", user, "--role", role,
                            "--password-fd", "0", "--users-file", users],
                           input=f"{user} a un long secret\n", text=True, check=True,
                           stdout=subprocess.DEVNULL)
        with open(f"{self.dir}/office.toml", "w") as f:
            f.write(f'[office]\nlisten = "127.0.0.1:0"\nstate_dir = "{self.dir}/state"\n'
                    f'users_file = "{users}"\n[office.mqtt]\n'
                    f'url = "mqtt://127.0.0.1:{broker_port}"\nusername = "siege"\n'
                    f'password_file = "{siege_password}"\n')
        ready = f"{self.dir}/ready"
        self.proc = subprocess.Popen([f"{build}/office/totem-office", "serve", "--config",
                                      f"{self.dir}/office.toml", "--ready-file", ready],
                                     stdout=subprocess.DEVNULL,
                                     stderr=open(f"{self.dir}/office.log", "w"))
        wait_for(lambda: os.path.exists(ready), 30, "the office listening")
        self.url = open(ready).read().strip().rstrip("/")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(60)


class Load:
    """Stations first..first+n-1 on one broker, in fleet-load processes of at
    most `per` stations each: libmosquitto's loop waits in select(), which
    watches no descriptor past 1024, and each station holds a few (its
    connection, its journal)."""

    binary = None  # fleet-load; --load names another build of it
    spread = True  # --no-spread: every station waits exactly its reconnect delay

    def __init__(self, build, work, url, ca, first, n, tag, per=100, ramp_ms=0):
        self.state = tempfile.mkdtemp(prefix=f"totem-load-{tag}-", dir="/dev/shm")
        self.accepted = {}  # station -> [unix ms] for PAYLOAD
        self.lock = threading.Lock()
        self.procs = []
        self.readers = []
        for start in range(first, first + n, per):
            count = min(per, first + n - start)
            # Threads of their own: a stack of 256 KiB is plenty for them.
            p = subprocess.Popen(
                ["bash", "-c", 'ulimit -s 256 && exec "$@"', "load",
                 Load.binary or f"{build}/bench/fleet-load",
                 "--url", url, "--ca", ca, "--passwords", work, "--state", self.state,
                 "--first", str(start), "--ramp-ms", str(ramp_ms)]
                + ([] if Load.spread else ["--no-spread"]) + [str(count)],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                stderr=open(f"{work}/load-{tag}-{start}.log", "w"),
                # Few threads allocate much: one heap for all of them.
                env=dict(os.environ, MALLOC_ARENA_MAX="2"))
            self.procs.append(p)
            t = threading.Thread(target=self._read, args=(p,), daemon=True)
            t.start()
            self.readers.append(t)

    def _read(self, proc):
        for line in proc.stdout:
            parts = line.split(maxsplit=3)
            if len(parts) == 4 and parts[0] == "accepted" and parts[3].strip() == PAYLOAD:
                with self.lock:
                    self.accepted.setdefault(parts[1], []).append(int(parts[2]))

    def accepts(self):
        with self.lock:
            return {k: list(v) for k, v in self.accepted.items()}

    def rss_mib(self):
        return sum(rss_kib(p.pid) for p in self.procs if p.poll() is None) / 1024

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(300)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.state, ignore_errors=True)


def established(port):
    """Connections established to a listening port on loopback, from the
    kernel's table: what the broker has accepted."""
    count = 0
    hexport = f":{port:04X}"
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for row in f:
                    cols = row.split()
                    if cols[1].endswith(hexport) and cols[3] == "01":
                        count += 1
        except OSError:
            pass
    return count


def wave(restart, port, n, seconds=180):
    """Restarts a broker and counts its connections as often as the kernel's
    table can be read until the n stations are back: when 10 %, half, 90 %
    and all of them were back, and the most that came back within any half
    second (the wave the broker has to take)."""
    restart()
    t0 = time.time()
    samples = []
    while time.time() - t0 < seconds:
        c = established(port)
        samples.append((time.time() - t0, c))
        if c >= n:
            break
        time.sleep(0.02)

    def reached(share):
        return next((t for t, c in samples if c >= share * n), None)
    most = 0
    j = 0
    for i, (ti, ci) in enumerate(samples):
        while j + 1 < len(samples) and samples[j + 1][0] - ti <= 0.5:
            j += 1
        most = max(most, samples[j][1] - ci)
    return {"10%": reached(0.1), "50%": reached(0.5), "90%": reached(0.9), "all": reached(1.0),
            "most in 0.5 s": most, "samples": len(samples)}


def wave_text(w):
    at = lambda t: "never" if t is None else f"{t:.1f} s"
    return (f"back: 10 % after {at(w['10%'])}, half {at(w['50%'])}, 90 % {at(w['90%'])}, "
            f"all {at(w['all'])}; at most {w['most in 0.5 s']} in half a second "
            f"({w['samples']} samples)")


def board_latency(web, rounds=50):
    times = []
    for i in range(rounds):
        path = ["/api/v1/board", "/api/v1/board?etat=pending,failed", "/api/v1/board?q=st-00",
                "/api/v1/board?page=20"][i % 4]
        t = time.time()
        web.call("GET", path)
        times.append((time.time() - t) * 1000)
    return times


def push_through_office(office, loads, n):
    """A proposal to every station, approved by another person: the time from
    the approval to each sign's accepted block."""
    paul, claire = Web(office.url), Web(office.url)
    paul.login("paul")
    claire.login("claire")
    proposal = paul.call("POST", "/api/v1/proposals", dict(PRICES, targets="toutes"))
    assert proposal["station_count"] == n, proposal["station_count"]
    t0 = time.time()
    approved = claire.call("POST", f"/api/v1/proposals/{proposal['id']}/approve", {})
    approve_ms = (time.time() - t0) * 1000
    assert approved["state"] == "published", approved["state"]

    def all_accepted():
        return sum(len(l.accepts()) for l in loads) >= n
    wait_for(all_accepted, 600, f"{n} signs accepting the set")
    done = time.time()
    lat, twice = [], 0
    for l in loads:
        for times in l.accepts().values():
            lat.append(times[0] - t0 * 1000)
            twice += len(times) > 1

    def board_in_step():
        return paul.call("GET", "/api/v1/board?etat=in_step&par=1")["counts"]["in_step"] == n
    wait_for(board_in_step, 600, "the board showing every station à jour")
    return lat, twice, approve_ms, done - t0, time.time() - t0, paul


def office_rss(office):
    return rss_kib(office.proc.pid) / 1024


def one_broker(build, n, check_limits):
    work = tempfile.mkdtemp(prefix=f"totem-office-scale-{n}-")
    f = Fleet(build, n, work)
    office = load = None
    try:
        f.start_broker(saves_on_changes=False)
        office = Office(build, work, f.port, f"{work}/siege.password")
        t = time.time()
        # Powered on at 500 stations a second, not all in one instant.
        load = Load(build, work, f"mqtts://127.0.0.1:{f.station_port}", f"{work}/ca.crt", 0, n,
                    "one", ramp_ms=n * 2)
        web = Web(office.url)
        web.login("paul")
        wait_for(lambda: web.call("GET", "/api/v1/board?par=1")["counts"]["no_desired"] == n,
                 300 + n // 20, f"{n} stations on the board")
        online_s = time.time() - t
        time.sleep(2)
        cpu0 = cpu_seconds(f.broker.pid)
        lat, twice, approve_ms, accepted_s, board_s, paul = push_through_office(office, [load], n)
        cpu = cpu_seconds(f.broker.pid) - cpu0
        times = board_latency(paul)
        print(f"one broker, N={n}: online and à jour on the board after {online_s:.1f} s")
        print(f"one broker, N={n}: approval answered in {approve_ms:.0f} ms; "
              f"approval → block accepted: {ms_stats(lat)}; {len(lat)}/{n} signs, "
              f"{twice} more than once; all accepted after {accepted_s:.1f} s, "
              f"the board all à jour after {board_s:.1f} s")
        print(f"one broker, N={n}: broker CPU during the push {cpu:.2f} s, RSS "
              f"{rss_kib(f.broker.pid) / 1024:.1f} MiB; office RSS {office_rss(office):.1f} MiB; "
              f"simulators' RSS {load.rss_mib():.0f} MiB in {len(load.procs)} processes "
              f"({load.rss_mib() * 1024 / n:.0f} KiB a station)")
        print(f"one broker, N={n}: board (page of 50, filters, page 20): {ms_stats(times)}")

        def restart():
            f.broker.send_signal(signal.SIGKILL)
            f.broker.wait()
            f.children.remove(f.broker)
            f.broker = subprocess.Popen([shutil.which("mosquitto") or "/usr/sbin/mosquitto",
                                         "-c", f"{work}/mosquitto.conf"],
                                        stderr=open(f"{work}/mosquitto.stderr", "a"))
            f.children.append(f.broker)
        print(f"one broker, N={n}: broker killed and restarted: "
              f"{wave_text(wave(restart, f.station_port, n))}")
        return len(lat) == n and twice == 0
    finally:
        if load:
            load.stop()
        if office:
            office.stop()
        f.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--load", help="another build of fleet-load (to compare two)")
    ap.add_argument("--no-spread", action="store_true",
                    help="the stations reconnect without the random spread (to compare)")
    ap.add_argument("sizes", nargs="*", type=int)
    a = ap.parse_args()
    Load.binary = a.load
    Load.spread = not a.no_spread
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = 1 << 20
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, want))
    except (ValueError, OSError):
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    print(f"machine: {os.cpu_count()} cpus, load average {os.getloadavg()[0]:.2f}, "
          f"open files {resource.getrlimit(resource.RLIMIT_NOFILE)[0]}, "
          f"pid_max {open('/proc/sys/kernel/pid_max').read().strip()}")
    ok = True
    for n in a.sizes or [1000]:
        ok = one_broker(a.build, n, True) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
