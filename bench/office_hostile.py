#!/usr/bin/env python3
"""Head office under one hostile station account: on the broker as
docs/mosquitto sets it up, st-0000 sends what no station would, one load
after the other: 40 reports of 2 MB, 20,000 small reports (each one news),
5,000 display topics. After each, the office's memory (RSS now and its
peak), office.sqlite with its WAL, the audit rows, the station's displays
on the board, and the size of the station's page and of audit?par=500.
    python3 bench/office_hostile.py --build build-bench
Everything listens on 127.0.0.1 only."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fleet_bench import Fleet, cpu_seconds, rss_kib  # noqa: E402
from office_scale import Office, Web  # noqa: E402

STATION = "st-0000"


def report(version, message="", place=20):
    return json.dumps({"version": version, "state": "applied", "retry_at": None,
                       "shown": {"sp98": "1,899"}, "shown_version": version,
                       "shown_origin": "mqtt", "shown_at": "2026-12-24T06:00:00.000Z",
                       "last": None, "message": message or None,
                       "journal": {"head": "ab" * 32, "place": place, "key": None,
                                   "chain": "intact"},
                       "declaration": None})


class Hostile:
    """mosquitto_pub as st-0000 on the stations' TLS listener; one at a time,
    as the broker takes the account's name for its client id."""

    def __init__(self, fleet, work):
        self.base = ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(fleet.station_port),
                     "--cafile", f"{work}/ca.crt", "-u", STATION, "-P", f"pw-{STATION}",
                     "-q", "1"]

    def file(self, topic, path):
        subprocess.run(self.base + ["-t", topic, "-f", path], check=True)

    def lines(self, topic, lines):
        subprocess.run(self.base + ["-t", topic, "-l"], input="\n".join(lines) + "\n",
                       text=True, check=True)

    def topics(self, topics, payload, parallel=1):
        args = "\n".join(topics) + "\n"
        subprocess.run(["xargs", "-P", str(parallel), "-I", "{}"] + self.base +
                       ["-t", "{}", "-m", payload], input=args, text=True, check=True)


def quiet(pid, seconds=3):
    """Until the office has used no CPU for `seconds`."""
    last, still = cpu_seconds(pid), time.time()
    while time.time() - still < seconds:
        time.sleep(0.5)
        now = cpu_seconds(pid)
        if now - last > 0.01:
            still = time.time()
        last = now


def raw_size(web, path):
    with web.opener.open(web.url + path, timeout=300) as r:
        return len(r.read())


def measure(office, web, what):
    quiet(office.proc.pid)
    db = f"{office.dir}/state/office.sqlite"
    size = sum(os.path.getsize(p) for p in (db, db + "-wal") if os.path.exists(p))
    rows = int(subprocess.run(["sqlite3", db, "SELECT count(*) FROM audit"], text=True,
                              capture_output=True, check=True).stdout)
    board = web.call("GET", f"/api/v1/board?q={STATION}")
    displays = sum(len(line["displays"]) for line in board["lines"])
    print(f"{what:<28} RSS {rss_kib(office.proc.pid) / 1024:7.1f} MiB (peak "
          f"{rss_kib(office.proc.pid, 'VmHWM:') / 1024:7.1f}), office.sqlite+wal {size / 2**20:7.1f} MiB, "
          f"{rows:6d} audit rows, {displays:5d} displays; station page "
          f"{raw_size(web, f'/api/v1/stations/{STATION}') / 1024:8.1f} KiB, audit?par=500 "
          f"{raw_size(web, '/api/v1/audit?par=500') / 1024:8.1f} KiB", flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build-bench")
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix="totem-office-hostile-")
    fleet = Fleet(a.build, 1, work)
    office = None
    try:
        fleet.start_broker()
        office = Office(a.build, work, fleet.port, f"{work}/siege.password")
        web = Web(office.url)
        web.login("paul")
        st = Hostile(fleet, work)
        topic = f"totem/v1/{STATION}/totem/reported"
        st.lines(topic, [report("v0")])
        measure(office, web, "one station, one report")

        # Each one news: another version, another message.
        bigs = []
        for i in range(40):
            bigs.append(f"{work}/big-{i}.json")
            with open(bigs[-1], "w") as f:
                f.write(report(f"v-big-{i}", chr(ord("a") + i % 26) * 2_000_000))
        t = time.time()
        for big in bigs:
            st.file(topic, big)
        print(f"40 reports of 2 MB sent in {time.time() - t:.1f} s")
        measure(office, web, "after 40 × 2 MB")

        t = time.time()
        st.lines(topic, [report(f"v{i}") for i in range(20_000)])
        print(f"20,000 small reports sent in {time.time() - t:.1f} s")
        measure(office, web, "after 20,000 small reports")

        t = time.time()
        st.topics([f"totem/v1/{STATION}/d{i}/reported" for i in range(5_000)], report("v1"))
        print(f"5,000 display topics sent in {time.time() - t:.1f} s")
        measure(office, web, "after 5,000 displays")
    finally:
        if office:
            office.stop()
        fleet.stop()


if __name__ == "__main__":
    main()
