#!/usr/bin/env python3
"""Checks the include graph of the sources against the rooms (ARCHITECTURE.md).

- No include cycle between units. A unit is a header and its source: the files of one folder
  with one stem (x.h and x.cpp); a file without a partner is a unit alone. A cycle through a
  header and its source (x.cpp includes y.h, y.h includes x.h) is a cycle of units.
- A room includes only itself and rooms listed before it in ROOMS (lowest first).
- The engine never includes the control; the platform never includes the engine.
Only project includes ("...") that name a file of the tree count. Prints every finding and
exits 1 when there is one that TEMPORARY_ALLOWED does not cover.

--self-test runs the check on small trees made for the purpose and exits 1 when it misses a
fault there or finds one that is not.
"""
import os
import re
import sys
import tempfile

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


def unit_of(path):
    return os.path.splitext(path)[0]


def collect(root):
    files = {}
    for base in set(r.split("/")[0] for r in ROOMS + TOP):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, base)):
            dirnames[:] = [d for d in dirnames if not d.startswith(".")]
            for name in filenames:
                if name.endswith(SOURCE):
                    full = os.path.join(dirpath, name)
                    files[os.path.relpath(full, root)] = full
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


def check(root):
    """Returns (number of files, findings, findings allowed for now) for the tree at root."""
    files = collect(root)
    graph, unit_graph, unit_edges = {}, {}, {}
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
            if unit_of(rel) != unit_of(dep):
                unit_graph.setdefault(unit_of(rel), set()).add(unit_of(dep))
                unit_edges.setdefault((unit_of(rel), unit_of(dep)), []).append("%s includes %s" % (rel, dep))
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
    # A cycle that leaves its unit is a cycle of units; report it once, as that.
    for cycle in find_cycles(graph):
        if len(set(unit_of(f) for f in cycle)) == 1:
            findings.append("include cycle: " + " -> ".join(cycle))
    for cycle in find_cycles(unit_graph):
        edges = [e for a, b in zip(cycle, cycle[1:]) for e in unit_edges[(a, b)]]
        findings.append("include cycle between units (a header and its source are one unit): %s (%s)"
                        % (" -> ".join(cycle), "; ".join(edges)))
    return len(files), findings, allowed


def self_test():
    """The check on small trees: each case gives its files and the findings it must produce,
    as fragments that one finding each must contain (in order)."""
    cases = [
        ("a header's source may include what includes the header", {
            "platform/base/a.h": "",
            "platform/base/a.cpp": '#include "platform/base/a.h"\n',
            "platform/base/b.h": '#include "platform/base/a.h"\n',
            "platform/base/b.cpp": '#include "platform/base/b.h"\n#include "platform/base/a.h"\n',
            "platform/base/b_more.cpp": '#include "platform/base/b.h"\n',
        }, []),
        ("a source including a header that includes its own header", {
            "platform/base/a.h": "",
            "platform/base/a.cpp": '#include "platform/base/a.h"\n#include "platform/base/a_qt.h"\n',
            "platform/base/a_qt.h": '#include "platform/base/a.h"\n',
        }, [["include cycle between units", "platform/base/a -> platform/base/a_qt -> platform/base/a",
             "platform/base/a.cpp includes platform/base/a_qt.h",
             "platform/base/a_qt.h includes platform/base/a.h"]]),
        ("a cycle through two sources and a third unit", {
            "platform/com/v.h": "", "platform/com/v.cpp": '#include "platform/com/w.h"\n',
            "platform/com/w.h": "", "platform/com/w.cpp": '#include "platform/com/x.h"\n',
            "platform/com/x.h": '#include "platform/com/v.h"\n',
        }, [["include cycle between units", "platform/com/v -> platform/com/w -> platform/com/x -> platform/com/v"]]),
        ("headers including each other", {
            "engine/run/p.h": '#include "q.h"\n',
            "engine/run/q.h": '#include "p.h"\n',
        }, [["include cycle between units", "engine/run/p -> engine/run/q -> engine/run/p"]]),
        ("a header and its source including each other", {
            "engine/run/p.h": '#include "p.cpp"\n',
            "engine/run/p.cpp": '#include "p.h"\n',
        }, [["include cycle: engine/run/p.cpp -> engine/run/p.h -> engine/run/p.cpp"]]),
        ("rooms still point one way", {
            "platform/gdi/g.cpp": '#include "engine/model/m.h"\n',
            "engine/model/m.h": "",
        }, [["platform/gdi/g.cpp -> engine/model/m.h: platform includes engine"]]),
    ]
    failures = 0
    for name, tree, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for rel, text in tree.items():
                os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                    f.write(text)
            _, findings, _ = check(root)
        matched = len(findings) == len(expected) and all(
            all(fragment in finding for fragment in fragments) for finding, fragments in zip(findings, expected))
        print("%s: %s" % ("ok" if matched else "FAILED", name))
        if not matched:
            failures += 1
            print("  expected findings containing: %r" % (expected,))
            print("  found: %r" % (findings,))
    print("check-includes self-test: %d cases, %d failed" % (len(cases), failures))
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if sys.argv[1:]:
        print("usage: check-includes.py [--self-test]", file=sys.stderr)
        return 2
    count, findings, allowed = check(ROOT)
    for line in allowed:
        print("allowed for now: " + line)
    for line in findings:
        print(line)
    print("check-includes: %d files, %d findings, %d allowed for now" % (count, len(findings), len(allowed)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
