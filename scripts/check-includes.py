#!/usr/bin/env python3
"""Checks the include graph of the sources against the rooms (ARCHITECTURE.md).

- No include cycle between files.
- A room includes only itself and rooms listed before it in ROOMS (lowest first).
- The engine never includes the control; the platform never includes the engine.
Only project includes ("...") that name a file of the tree count. Prints every finding and
exits 1 when there is one that TEMPORARY_ALLOWED does not cover.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Lowest first; keep in step with ARCHITECTURE.md.
ROOMS = [
    "platform/base", "platform/com", "platform/data", "platform/gdi", "platform/print", "platform/ui",
    "engine/support", "engine/model", "engine/formats", "engine/expressions", "engine/printer",
    "engine/dialogs", "engine/grid", "engine/run", "engine/preview", "engine/styles",
    "control/designer", "control",
]
# Programs and libraries on top: they may include any room, and no room includes them.
TOP = ["barcode", "viewer", "host", "sample", "bench", "tests"]

# Room edges that may break the order while they are being taken apart; each entry is
# (from room, to room). Empty: the rooms point one way.
TEMPORARY_ALLOWED = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE = (".h", ".hpp", ".cpp", ".cc", ".c")


def room_of(path):
    for room in sorted(ROOMS + TOP, key=len, reverse=True):
        if path == room or path.startswith(room + "/"):
            return room
    return None


def collect():
    files = {}
    for base in set(r.split("/")[0] for r in ROOMS + TOP):
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, base)):
            dirnames[:] = [d for d in dirnames if not d.startswith(".")]
            for name in filenames:
                if name.endswith(SOURCE):
                    full = os.path.join(dirpath, name)
                    files[os.path.relpath(full, ROOT)] = full
    return files


def resolve(target, includer, files, test_root):
    for cand in (os.path.normpath(os.path.join(os.path.dirname(includer), target)),
                 os.path.normpath(target), os.path.normpath(os.path.join(test_root, target))):
        if cand in files:
            return cand
    return None


def find_cycles(graph):
    cycles, state, stack = [], {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                cycles.append(stack[stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in state:
            visit(node)
    return cycles


def main():
    files = collect()
    graph = {}
    findings, allowed = [], []
    order = {room: i for i, room in enumerate(ROOMS)}
    for rel, full in sorted(files.items()):
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            dep = resolve(target, rel, files, "tests")
            if dep is None:
                continue
            graph.setdefault(rel, set()).add(dep)
            src_room, dep_room = room_of(rel), room_of(dep)
            if src_room in TOP or src_room == dep_room:
                continue
            problem = None
            if dep_room in TOP:
                problem = "includes the program room " + dep_room
            elif src_room.startswith("platform") and dep_room.startswith("engine"):
                problem = "platform includes engine"
            elif src_room.startswith("engine") and dep_room.startswith("control"):
                problem = "engine includes control"
            elif order[dep_room] > order[src_room]:
                problem = "%s includes %s, a room above it" % (src_room, dep_room)
            if problem:
                line = "%s -> %s: %s" % (rel, dep, problem)
                (allowed if (src_room, dep_room) in TEMPORARY_ALLOWED else findings).append(line)
    for cycle in find_cycles(graph):
        findings.append("include cycle: " + " -> ".join(cycle))
    for line in allowed:
        print("allowed for now: " + line)
    for line in findings:
        print(line)
    print("check-includes: %d files, %d findings, %d allowed for now" % (len(files), len(findings), len(allowed)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
