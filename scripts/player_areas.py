#!/usr/bin/env python3
"""The player's area folders and the includes between them.

Every JivPlayer/<Area>/ folder is one area (one library). An #include
"<Area>/<File>" of a file in another area is an edge from the including
area to the included one; an include cycle (a strongly connected set of
more than one area) means two areas cannot be built, tested or understood
one without the other.

--report prints each area's includes into other areas and the cycles;
--check fails when there is a cycle.
"""

import argparse
import collections
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layering  # noqa: E402

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def area_files(root):
    listed = subprocess.run(["git", "-C", root, "ls-files", "JivPlayer"], check=True,
                            capture_output=True, text=True).stdout.split()
    return [p[len("JivPlayer/"):] for p in listed
            if p.count("/") >= 2 and p.endswith((".h", ".cpp", ".h.in"))]


def area_edges(root):
    files = area_files(root)
    known = set(files) | {f[:-3] for f in files if f.endswith(".h.in")}
    edges = collections.defaultdict(lambda: collections.defaultdict(list))
    for rel in files:
        with open(os.path.join(root, "JivPlayer", rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            if included not in known:
                continue
            a, b = rel.split("/")[0], included.split("/")[0]
            if a != b:
                edges[a][b].append((rel, included))
    return edges


def cycles(edges):
    """The strongly connected sets of more than one area."""
    nodes = set(edges) | {b for a in edges for b in edges[a]}
    return [c for c in layering.strongly_connected(nodes, edges) if len(c) > 1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    edges = area_edges(args.root)
    found = cycles(edges)
    if args.report:
        for a in sorted(edges):
            print("%s -> %s" % (a, " ".join(sorted(edges[a]))))
    print("include cycles between player areas: %d" % len(found))
    for comp in found:
        print("  cycle: %s" % " ".join(comp))
        for a in comp:
            for b in comp:
                for rel, included in edges[a].get(b, [])[:5]:
                    print("    %s includes %s" % (rel, included))
    return 1 if args.check and found else 0


if __name__ == "__main__":
    sys.exit(main())
