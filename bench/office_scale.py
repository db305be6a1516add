#!/usr/bin/env python3
"""Head office at scale: see bench/office_scale.sh. N whole stations
(fleet-load: the station core and the real MQTT binding each, displays in
memory, a few MQTT threads per process) and, in turn with them, N bare
subscribers of the same broker on the same accounts (fleet-load --bare), on
one Mosquitto set up as docs/mosquitto documents it; totem-office on the
broker. Each round: one proposal to every station approved by a second
person while the stations are up, and one while the bare subscribers are
(in turn first); the time from the approval to each sign's accepted block,
or to each subscriber's message; the time to the last desired message out of
the broker (a subscriber of head office's account to every desired topic);
the broker's CPU; the board's latency with 20 users at once. With --wave,
then the broker killed and started again under the stations, and their
connections counted as they come back."""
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

# Stations per fleet-load process: each takes about 8 descriptors (its
# connection, libmosquitto's pair of wake-up sockets, its journal's files)
# and two threads (its display's worker, its journal's writer).
PER_PROCESS = 1500


def ms_stats(values):
    if not values:
        return "none"
    return (f"p50 {statistics.median(values):.0f} / p99 {percentile(values, 99):.0f} / "
            f"max {max(values):.0f} ms")


def spread(values, fmt="{:.0f}"):
    """min / median / max of one figure over the rounds."""
    if not values:
        return "none"
    return " / ".join(fmt.format(v) for v in (min(values), statistics.median(values), max(values)))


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
    binary = None  # --office: another build of totem-office serve (to compare two)

    def __init__(self, build, work, broker_port, siege_password,
                 users=(("paul", "auteur"), ("claire", "valideur"))):
        self.dir = f"{work}/office"
        os.makedirs(self.dir)
        path = f"{self.dir}/users"
        for user, role in users:
            subprocess.run([f"{build}/office/totem-office", "user", "add", user, "--role", role,
                            "--password-fd", "0", "--users-file", path],
                           input=f"{user} a un long secret\n", text=True, check=True,
                           stdout=subprocess.DEVNULL)
        with open(f"{self.dir}/office.toml", "w") as f:
            f.write(f'[office]\nlisten = "127.0.0.1:0"\nstate_dir = "{self.dir}/state"\n'
                    f'users_file = "{path}"\n[office.mqtt]\n'
                    f'url = "mqtt://127.0.0.1:{broker_port}"\nusername = "siege"\n'
                    f'password_file = "{siege_password}"\n')
        ready = f"{self.dir}/ready"
        self.proc = subprocess.Popen([Office.binary or f"{build}/office/totem-office", "serve",
                                      "--config",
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
    """fleet-load processes for stations first..first+n-1, or (bare) their
    bare subscribers; each line "accepted"/"received" kept with its time."""

    binary = None  # fleet-load; --load names another build of it
    spread = True  # --no-spread: every station waits exactly its reconnect delay
    memory = False  # --journal-memory
    # A station's pass waits for its journal's commit: more loops, more of
    # them at once.
    threads = 16  # --threads

    def __init__(self, build, work, url, n, tag, bare=False, extra=(), per=PER_PROCESS,
                 ramp_ms=0, state=None):
        self.state = state
        self.lines = {}  # station -> [(unix ms, payload)]
        self.lock = threading.Lock()
        self.connected = 0
        self.said = []
        self.procs = []
        for start in range(0, n, per):
            count = min(per, n - start)
            cmd = [Load.binary or f"{build}/bench/fleet-load", "--url", url, "--passwords", work,
                   "--first", str(start), "--threads", str(Load.threads),
                   "--ramp-ms", str(ramp_ms * count // max(n, 1))]
            cmd += ["--bare"] if bare else ["--state", state]
            cmd += ([] if Load.spread else ["--no-spread"])
            cmd += (["--journal-memory"] if Load.memory and not bare else [])
            cmd += list(extra) + [str(count)]
            p = subprocess.Popen(
                ["bash", "-c", 'ulimit -s 256 && exec "$@"', "load"] + cmd,
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                stderr=open(f"{work}/load-{tag}-{start}.log", "a"),
                # Few threads allocate much: one heap for all of them.
                env=dict(os.environ, MALLOC_ARENA_MAX="2"))
            self.procs.append(p)
            threading.Thread(target=self._read, args=(p,), daemon=True).start()

    def _read(self, proc):
        for line in proc.stdout:
            parts = line.rstrip("\n").split(maxsplit=3)
            if len(parts) == 4 and parts[0] in ("accepted", "received"):
                with self.lock:
                    self.lines.setdefault(parts[1], []).append((int(parts[2]), parts[3]))
            elif parts and parts[0] == "connected":
                with self.lock:
                    self.connected += int(parts[1])
            elif parts and parts[0] in ("stopped", "mode", "limits"):
                with self.lock:
                    self.said.append(line.strip())

    def first_with(self, mark):
        """station -> the first time a line with `mark` came, and how many
        stations had it more than once."""
        with self.lock:
            out, twice = {}, 0
            for station, lines in self.lines.items():
                times = [t for t, payload in lines if mark in payload]
                if times:
                    out[station] = min(times)
                    twice += len(times) > 1
            return out, twice

    def cpu(self):
        total = 0.0
        for p in self.procs:
            try:
                total += cpu_seconds(p.pid)
            except OSError:
                pass
        return total

    def rss_mib(self):
        return sum(rss_kib(p.pid) for p in self.procs if p.poll() is None) / 1024

    def thread_count(self):
        total = 0
        for p in self.procs:
            try:
                total += len(os.listdir(f"/proc/{p.pid}/task"))
            except OSError:
                pass
        return total

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(300)
            except subprocess.TimeoutExpired:
                p.kill()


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


def board_latency(sessions, rounds=10):
    """Each of the users asks for the board `rounds` times, all at once."""
    paths = ["/api/v1/board", "/api/v1/board?etat=pending,failed", "/api/v1/board?q=st-00",
             "/api/v1/board?page=20"]
    times, lock = [], threading.Lock()

    def user(web):
        for i in range(rounds):
            t = time.time()
            web.call("GET", paths[i % len(paths)])
            with lock:
                times.append((time.time() - t) * 1000)
    threads = [threading.Thread(target=user, args=(w,)) for w in sessions]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return times


class Run:
    """One broker, one office, N stations' accounts: the rounds."""

    def __init__(self, build, n, users):
        self.build, self.n = build, n
        self.work = tempfile.mkdtemp(prefix=f"totem-office-scale-{n}-")
        self.state = tempfile.mkdtemp(prefix=f"totem-load-{n}-", dir="/dev/shm")
        self.fleet = Fleet(build, n, self.work)
        self.office = self.watch = None
        try:
            self._start(users)
        except BaseException:
            self.stop()
            raise

    def _start(self, users):
        build, n = self.build, self.n
        self.plain_port = free_port()
        self.fleet.start_broker(saves_on_changes=False, plain_station_port=self.plain_port)
        self.office = Office(build, self.work, self.fleet.port, f"{self.work}/siege.password",
                             [("paul", "auteur"), ("claire", "valideur")] +
                             [(f"lecteur{i}", "auteur") for i in range(users)])
        self.paul, self.claire = Web(self.office.url), Web(self.office.url)
        self.paul.login("paul")
        self.claire.login("claire")
        self.readers = []
        for i in range(users):
            w = Web(self.office.url)
            w.login(f"lecteur{i}")
            self.readers.append(w)
        self.station_url = f"mqtt://127.0.0.1:{self.plain_port}"
        # Head office's account, to see each desired message leave the broker.
        self.watch = Load(build, self.work, f"mqtt://127.0.0.1:{self.fleet.port}", 1, "watch",
                          bare=True, extra=["--user", "siege", "--filter", "totem/v1/+/+/desired"])
        wait_for(lambda: self.watch.connected == 1, 30, "the watcher connected")
        self.pushes = 0

    def phase(self, kind):
        """The stations (kind "stations") or the bare subscribers ("bare")
        up, one push approved, its figures; then they leave."""
        n = self.n
        load_avg = os.getloadavg()[0]
        t = time.time()
        load = Load(self.build, self.work, self.station_url, n, kind, bare=kind == "bare",
                    state=self.state, ramp_ms=n)
        try:
            wait_for(lambda: load.connected >= n or any(p.poll() is not None for p in load.procs),
                     300 + n // 20, f"{n} {kind} connected")
            if load.connected < n:
                raise SystemExit(f"{kind}: " + "; ".join(load.said))
            if kind == "stations":
                def settled():
                    c = self.paul.call("GET", "/api/v1/board?par=1")["counts"]
                    # Every station back and done with what it found waiting.
                    return sum(c.values()) == n and all(
                        c.get(k, 0) == 0 for k in ("offline", "pending", "no_answer"))
                wait_for(settled, 300 + n // 20, f"{n} stations online on the board")
            up_s = time.time() - t
            time.sleep(2)  # the start settled before the clock starts
            self.pushes += 1
            sp98 = f"1,{700 + self.pushes:03d}"
            prices = {"sp98": sp98, "sp95": "1,859", "go": "1,659", "gpl": "0,999"}
            proposal = self.paul.call("POST", "/api/v1/proposals", dict(prices, targets="toutes"))
            assert proposal["station_count"] == n, proposal["station_count"]
            cpu0 = cpu_seconds(self.fleet.broker.pid)
            sim0 = load.cpu()
            office0 = cpu_seconds(self.office.proc.pid)
            t0 = time.time()
            approved = self.claire.call("POST", f"/api/v1/proposals/{proposal['id']}/approve", {})
            approve_ms = (time.time() - t0) * 1000
            assert approved["state"] == "published", approved["state"]
            # The sign's block begins with the product's code and the price;
            # the set's JSON has the price as a string.
            mark = "8" + sp98 if kind == "stations" else f'"{sp98}"'
            wait_for(lambda: len(load.first_with(mark)[0]) >= n, 600, f"{n} {kind} taking the set")
            done_s = time.time() - t0
            cpu = cpu_seconds(self.fleet.broker.pid) - cpu0
            sim_cpu = load.cpu() - sim0
            office_cpu = cpu_seconds(self.office.proc.pid) - office0
            wait_for(lambda: len(self.watch.first_with(f'"{sp98}"')[0]) >= n, 60,
                     "every desired message seen leaving the broker")
            firsts, twice = load.first_with(mark)
            lat = [ms - t0 * 1000 for ms in firsts.values()]
            out = [ms - t0 * 1000 for ms in self.watch.first_with(f'"{sp98}"')[0].values()]
            board = board_latency(self.readers) if kind == "stations" else []
            r = {"kind": kind, "lat": lat, "twice": twice, "approve_ms": approve_ms,
                 "last_out": max(out), "first_out": min(out), "cpu": cpu, "load": load_avg,
                 "board": board, "up_s": up_s, "done_s": done_s, "sim_cpu": sim_cpu,
                 "office_cpu": office_cpu,
                 "rss": load.rss_mib(), "threads": load.thread_count(), "procs": len(load.procs),
                 "broker_rss": rss_kib(self.fleet.broker.pid) / 1024,
                 "office_rss": rss_kib(self.office.proc.pid) / 1024}
            print(f"N={n} push {self.pushes} ({kind}, load {load_avg:.1f}): up in {up_s:.1f} s; "
                  f"approval answered in {approve_ms:.0f} ms; desired out of the broker "
                  f"{r['first_out']:.0f} to {r['last_out']:.0f} ms after it; "
                  f"approval → {'block accepted' if kind == 'stations' else 'message received'}: "
                  f"{ms_stats(lat)}; {len(lat)}/{n}, {twice} more than once; CPU: broker "
                  f"{cpu:.2f} s, office {office_cpu:.2f} s, simulators {sim_cpu:.2f} s; "
                  f"{r['procs']} processes, {r['threads']} threads, "
                  f"{r['rss']:.0f} MiB" +
                  (f"; board, {len(self.readers)} users at once: {ms_stats(board)}"
                   if board else ""), flush=True)
            return r
        finally:
            load.stop()

    def restart_wave(self):
        """The stations up, the broker killed and started again: their
        connections counted as they come back."""
        n, f = self.n, self.fleet
        load = Load(self.build, self.work, self.station_url, n, "wave", state=self.state,
                    ramp_ms=n)
        try:
            wait_for(lambda: load.connected >= n, 300 + n // 20, f"{n} stations connected")

            def restart():
                f.broker.send_signal(signal.SIGKILL)
                f.broker.wait()
                f.children.remove(f.broker)
                f.broker = subprocess.Popen([shutil.which("mosquitto") or "/usr/sbin/mosquitto",
                                             "-c", f"{self.work}/mosquitto.conf"],
                                            stderr=open(f"{self.work}/mosquitto.stderr", "a"))
                f.children.append(f.broker)
            print(f"N={n}: broker killed and restarted: "
                  f"{wave_text(wave(restart, self.plain_port, n))}", flush=True)
        finally:
            load.stop()

    def stop(self):
        if self.watch:
            self.watch.stop()
        if self.office:
            self.office.stop()
        self.fleet.stop()
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.rmtree(self.state, ignore_errors=True)


def one_size(build, n, rounds, users, restart):
    run = Run(build, n, users)
    results = []
    try:
        # The stations first: the office learns them then. In turn after.
        for i in range(rounds):
            order = ["stations", "bare"] if i % 2 == 0 else ["bare", "stations"]
            for kind in order:
                results.append(run.phase(kind))
        if restart:
            run.restart_wave()
    finally:
        run.stop()
    st = [r for r in results if r["kind"] == "stations"]
    bare = [r for r in results if r["kind"] == "bare"]
    p99 = lambda rs: [percentile(r["lat"], 99) for r in rs]
    ratio = statistics.median(p99(st)) / max(1.0, statistics.median(p99(bare)))
    print(f"N={n}, {rounds} rounds, min / median / max: approval → every sign accepted p99 "
          f"{spread(p99(st))} ms; bare subscribers p99 {spread(p99(bare))} ms; "
          f"ratio of the medians {ratio:.2f}")
    print(f"N={n}: approval → last desired message out of the broker "
          f"{spread([r['last_out'] for r in results])} ms; approval answered in "
          f"{spread([r['approve_ms'] for r in results])} ms; broker CPU per push, stations "
          f"{spread([r['cpu'] for r in st], '{:.2f}')} s, bare "
          f"{spread([r['cpu'] for r in bare], '{:.2f}')} s")
    board = [percentile(r["board"], 99) for r in st]
    print(f"N={n}: board p99 with {users} users at once {spread(board)} ms; load average "
          f"{spread([r['load'] for r in results], '{:.1f}')}; broker RSS "
          f"{max(r['broker_rss'] for r in results):.0f} MiB, office RSS "
          f"{max(r['office_rss'] for r in results):.0f} MiB, simulators "
          f"{max(r['rss'] for r in st):.0f} MiB ({max(r['rss'] for r in st) * 1024 / n:.0f} KiB "
          f"a station) in {max(r['threads'] for r in st)} threads", flush=True)
    return all(len(r["lat"]) == n and r["twice"] == 0 for r in results)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--load", help="another build of fleet-load (to compare two)")
    ap.add_argument("--office", help="another build of totem-office (to compare two)")
    ap.add_argument("--no-spread", action="store_true",
                    help="the stations reconnect without the random spread (to compare)")
    ap.add_argument("--journal-memory", action="store_true",
                    help="the stations' journals in memory (said in the output)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--wave", action="store_true",
                    help="then the broker killed and restarted, the stations counted back")
    ap.add_argument("--threads", type=int, default=16, help="MQTT threads per fleet-load")
    ap.add_argument("--users", type=int, default=20)
    ap.add_argument("sizes", nargs="*", type=int)
    a = ap.parse_args()
    Load.binary = a.load
    Office.binary = a.office
    Load.spread = not a.no_spread
    Load.memory = a.journal_memory
    Load.threads = a.threads
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    print(f"machine: {os.cpu_count()} cpus, load average {os.getloadavg()[0]:.2f}, "
          f"open files {resource.getrlimit(resource.RLIMIT_NOFILE)[0]} (the broker's too), "
          f"pid_max {open('/proc/sys/kernel/pid_max').read().strip()}; journals "
          f"{'in memory' if a.journal_memory else 'in files on /dev/shm'}", flush=True)
    ok = True
    for n in a.sizes or [1000]:
        # The broker holds every connection of a phase, the office's and the
        # watcher's, in one process.
        if n + 40 > hard:
            print(f"N={n}: not run: the broker would hold {n + 40} connections, its open files "
                  f"stop at {hard} (the hard limit; raising it needs CAP_SYS_RESOURCE)")
            ok = False
            continue
        ok = one_size(a.build, n, a.rounds, a.users, a.wave) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
