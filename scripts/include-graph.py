#!/usr/bin/env python3
"""The arrows between the tree's rooms, read from the includes.

    python3 scripts/include-graph.py [--check] [--dot]

A room is a top-level folder, or a folder below one that has a
CMakeLists.txt of its own (app/qt). An arrow A -> B says that a file
of A includes a header of B, with how many includes and one example. With
--check the exit status is 1 when the rooms have a cycle or an arrow that
the rules below forbid; the forbidden arrows and one cycle are printed.
Tests, benchmarks and the Windows shells are left out: they may use any
room.
"""
import argparse
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = {"tests", "bench", "build", "docs", "packaging", "scripts", "cmake", "res", ".git"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Head office stands on the shared floor, never on the station's rooms.
FORBIDDEN = {
    "office": {"agent", "station", "station_mqtt", "journal", "declaration", "report"},
    "http": {"agent", "station", "station_mqtt", "journal", "office", "fleet"},
    "platform": {"agent", "station", "station_mqtt", "journal", "office", "fleet", "http"},
    "link": {"agent", "station", "station_mqtt", "journal", "office", "fleet", "http", "platform"},
    # The station's rooms, from the transports down to the journal.
    "station_mqtt": {"agent", "office"},
    "station": {"agent", "station_mqtt", "declaration", "report", "fleet", "office", "http"},
    "report": {"agent", "station", "station_mqtt", "fleet", "office", "http"},
    "declaration": {"agent", "station", "station_mqtt", "journal", "report", "fleet", "office"},
    "journal": {"agent", "station", "station_mqtt", "declaration", "report", "fleet", "office",
                "http"},
}


def rooms():
    """Every room's folder, relative to the root, deepest first."""
    found = []
    for top in sorted(os.listdir(ROOT)):
        path = os.path.join(ROOT, top)
        if top in SKIP or top.startswith("build") or not os.path.isdir(path):
            continue
        found.append(top)
        for dirpath, dirnames, filenames in os.walk(path):
            dirnames[:] = [d for d in dirnames if d != "web"]
            rel = os.path.relpath(dirpath, ROOT)
            if rel != top and "CMakeLists.txt" in filenames:
                found.append(rel)
    return sorted(found, key=lambda r: -r.count("/"))


def room_of(path, all_rooms):
    for r in all_rooms:
        if path == r or path.startswith(r + "/"):
            return r
    return None


def graph():
    all_rooms = rooms()
    arrows = defaultdict(lambda: [0, ""])
    for r in all_rooms:
        if "/" in r:
            continue
        for dirpath, _, filenames in os.walk(os.path.join(ROOT, r)):
            for name in filenames:
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                src = os.path.relpath(os.path.join(dirpath, name), ROOT)
                if src.startswith("app/win32/"):
                    continue
                here = room_of(src, all_rooms)
                with open(os.path.join(ROOT, src), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for inc in INCLUDE.findall(text):
                    there = room_of(inc, all_rooms)
                    if there is None:
                        # A header beside the file, named without its room.
                        there = room_of(os.path.normpath(os.path.join(os.path.dirname(src), inc)),
                                        all_rooms)
                    if there is None or there == here:
                        continue
                    a = arrows[(here, there)]
                    a[0] += 1
                    a[1] = a[1] or f"{src} -> {inc}"
    return all_rooms, dict(arrows)


def find_cycle(edges):
    nexts = defaultdict(set)
    for a, b in edges:
        nexts[a].add(b)
    state, stack = {}, []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for m in sorted(nexts[n]):
            if state.get(m) == 1:
                return stack[stack.index(m):] + [m]
            if m not in state:
                found = visit(m)
                if found:
                    return found
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(nexts):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def top(room):
    return room.split("/")[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--dot", action="store_true")
    args = parser.parse_args()
    _, arrows = graph()
    if args.dot:
        print("digraph rooms {")
        for (a, b), (n, _) in sorted(arrows.items()):
            print(f'  "{a}" -> "{b}" [label={n}];')
        print("}")
    else:
        for (a, b), (n, example) in sorted(arrows.items()):
            print(f"{a:20} -> {b:20} {n:4}  ({example})")
    if not args.check:
        return 0
    status = 0
    for (a, b), (n, example) in sorted(arrows.items()):
        if top(b) in FORBIDDEN.get(top(a), set()):
            print(f"include-graph: {a} may not use {b} ({example})", file=sys.stderr)
            status = 1
    cycle = find_cycle(arrows)
    if cycle:
        print("include-graph: a cycle: " + " -> ".join(cycle), file=sys.stderr)
        for a, b in zip(cycle, cycle[1:]):
            print(f"  {a} -> {b}: {arrows[(a, b)][1]}", file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
