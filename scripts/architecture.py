#!/usr/bin/env python3
"""The layers of the build's own target graph: the check and the picture.

    architecture.py check GRAPH
        fails, naming both targets, for every use against the order, direct or through
        other targets
    architecture.py picture GRAPH OUT.svg [--committed SVG]
        draws the product's targets with Graphviz's dot; with --committed, fails when that
        picture was drawn from another graph

GRAPH is the file configuring writes (cmake/Architecture.cmake): build/architecture/targets.tsv.
"""
import argparse
import hashlib
import re
import subprocess
import sys
from collections import deque

# Layer by directory, the first prefix that matches; None: not the product's.
LAYERS = [
    ("tests", None), ("bench", None), ("fuzz", None), ("examples", None), ("packaging", None),
    ("kr508", "front"), ("tools/kr508ctl", "front"), ("tools/kr508-tango", "front"),
    ("python", "front"),
    ("core", "core"),
    ("ch347/sim", "beside"), ("ch347/board", "beside"), ("tools/kr508-board", "beside"),
    ("ch347", "interface"), ("spibridge", "interface"),
    ("wire", "beside"), ("safefile", "beside"), ("reference", "beside"),
]
RANK = {"front": 0, "core": 1, "interface": 2}
TITLE = {
    "front": "front ends: the window, kr508ctl, the Tango server, the Python modules",
    "core": "core: one owner of the board for every front end",
    "interface": "the CH347 interface: the vendor header, spibridge on the SPI side",
    "beside": "beside: the byte layer, safe files, the stand-in for the vendor library and the "
              "bitwise reference its board checks with",
}
# Targets only some trees build, all in the committed picture.
WHOLE_PRODUCT = ["python_kr508", "python_spibridge", "kr508-tango", "kr508-board", "ch347sim"]
COLORS = {"front": "#dcebfa", "core": "#e3f4dc", "interface": "#fbe8d0", "beside": "#eeeeee"}

# The core's rooms from the bottom up. A room uses only the rooms on the steps below its own;
# the rooms on one step do not use each other.
CORE_STEPS = [
    ("faults and the platform", ["core/fault", "core/platform"]),
    ("the log and the queue of work", ["core/log", "core/workqueue"]),
    ("the codec", ["core/codec"]),
    ("the drivers", ["core/drivers"]),
    ("the recording's writers", ["core/recording"]),
    ("the command service", ["core/icd"]),
    ("the safe-output gate", ["core/safety"]),
    ("the session", ["core/session"]),
    ("on the session, and the recordings read back",
     ["core/readback", "core/remote", "core/record"]),
]


def under(path, prefix):
    return path == prefix or path.startswith(prefix + "/")


class Graph:
    def __init__(self, text):
        self.directory = {}
        self.links = {}
        for number, line in enumerate(text.splitlines(), 1):
            fields = line.split("\t")
            if fields[0] == "target" and len(fields) == 4:
                self.directory[fields[1]] = fields[3]
                self.links.setdefault(fields[1], [])
            elif fields[0] == "link" and len(fields) == 3:
                self.links.setdefault(fields[1], []).append(fields[2])
            else:
                raise ValueError(f"line {number}: not a target or a link: {line!r}")
        for target, links in self.links.items():
            if target not in self.directory:
                raise ValueError(f"{target} links but is not listed")
            for link in links:
                if link not in self.directory:
                    raise ValueError(f"{target} links {link}, which is not listed")

    def layer(self, name):
        path = self.directory[name]
        for prefix, layer in LAYERS:
            if under(path, prefix):
                return layer
        return None

    # (step, room) of a core target; None outside the core or on no step.
    def step(self, name):
        path = self.directory[name]
        for number, (_, rooms) in enumerate(CORE_STEPS):
            for room in rooms:
                if under(path, room):
                    return number, room
        return None

    def where(self, name):
        layer = self.layer(name)
        if layer == "core":
            step = self.step(name)
            return f"core: {step[1]}" if step else "core"
        return layer or self.directory[name] or "the top"

    # Every target name reaches, each with the path of links that reaches it (shortest).
    def reached(self, name):
        path = {name: [name]}
        queue = deque([name])
        while queue:
            here = queue.popleft()
            for link in sorted(self.links[here]):
                if link not in path:
                    path[link] = path[here] + [link]
                    queue.append(link)
        del path[name]
        return path

    # Why a (using b) breaks the order; None when it keeps it.
    def against(self, a, b):
        la, lb = self.layer(a), self.layer(b)
        if la is None:
            return None
        if lb is None:
            return "the product uses what is not the product's"
        ra, rb = RANK.get(la), RANK.get(lb)
        if ra is not None and rb is not None and rb < ra:
            return "a layer uses one above it"
        if la == "beside" and lb in ("front", "core"):
            return "what lies beside uses the core or a front end"
        if la == lb == "core":
            sa, sb = self.step(a), self.step(b)
            if sa is None or sb is None:
                return None  # reported on its own
            if sb[0] > sa[0]:
                return "a core room uses one on a step above its own"
            if sb[0] == sa[0] and sb[1] != sa[1]:
                return "two core rooms on one step"
        return None

    def problems(self):
        found = []
        for name in sorted(self.directory):
            if self.layer(name) == "core" and self.step(name) is None:
                found.append(f"{name} ({self.directory[name]}/) is in no room of the core's "
                             "order (CORE_STEPS in scripts/architecture.py)")
        direct = set()
        for a in sorted(self.directory):
            for b in sorted(self.links[a]):
                why = self.against(a, b)
                if why:
                    direct.add((a, b))
                    found.append(f"{a} ({self.where(a)}) links {b} ({self.where(b)}): {why}")
        for a in sorted(self.directory):
            for b, path in sorted(self.reached(a).items()):
                if len(path) == 2:
                    continue
                why = self.against(a, b)
                # A use through a link already named is that link's.
                if why and not any(step in direct for step in zip(path, path[1:])):
                    found.append(f"{a} ({self.where(a)}) uses {b} ({self.where(b)}) through "
                                 f"{' -> '.join(path)}: {why}")
        return found


def check(graph):
    problems = graph.problems()
    if problems:
        print("links against the order of the layers (docs/architecture.md):", file=sys.stderr)
        for problem in problems:
            print("  " + problem, file=sys.stderr)
        return 1
    product = [n for n in graph.directory if graph.layer(n)]
    print(f"{len(graph.directory)} targets ({len(product)} of the product), "
          "none against the order")
    return 0


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


# The picture's source: the same graph gives the same text.
def dot_source(graph):
    nodes = sorted(n for n in graph.directory if graph.layer(n))
    links = sorted((a, b) for a in nodes for b in graph.links[a] if graph.layer(b))
    lines = [
        "digraph targets {",
        '  graph [rankdir=TB, newrank=true, fontname="Helvetica", fontsize=11, nodesep=0.25,',
        '         ranksep=0.45,',
        '         label="KR508: the build\'s targets and their links (scripts/architecture.sh)",',
        "         labelloc=t];",
        '  node [shape=box, style="rounded,filled", fontname="Helvetica", fontsize=10];',
        '  edge [color="#555555", arrowsize=0.6];',
    ]

    def node(name, indent):
        color = COLORS[graph.layer(name)]
        tip = graph.directory[name] + "/"
        lines.append(f"{indent}{quoted(name)} [fillcolor={quoted(color)}, tooltip={quoted(tip)}];")

    for layer in ("front", "core", "interface", "beside"):
        lines.append(f"  subgraph cluster_{layer} {{")
        lines.append(f'    label={quoted(TITLE[layer])}; style="rounded"; color="#999999";')
        members = [n for n in nodes if graph.layer(n) == layer]
        if layer != "core":
            for name in members:
                node(name, "    ")
        else:
            # The core's steps, the top one first, each a box of its own.
            for number in reversed(range(len(CORE_STEPS))):
                on_step = [n for n in members if graph.step(n) and graph.step(n)[0] == number]
                if not on_step:
                    continue
                title = f"{number + 1}. {CORE_STEPS[number][0]}"
                lines.append(f"    subgraph cluster_step{number + 1} {{")
                lines.append(f'      label={quoted(title)}; style="rounded,dashed"; '
                             'color="#7a9a70"; labeljust=l;')
                for name in on_step:
                    node(name, "      ")
                lines.append("      rank=same;")
                lines.append("    }")
        lines.append("  }")

    # The steps one below the other, and the layers: each step's first target above the next
    # lower step's, the core's lowest above the interface.
    firsts = []
    for number in reversed(range(len(CORE_STEPS))):
        on_step = [n for n in nodes if graph.layer(n) == "core" and graph.step(n)
                   and graph.step(n)[0] == number]
        if on_step:
            firsts.append(on_step[0])
    for top, bottom in zip(firsts, firsts[1:]):
        lines.append(f"  {quoted(top)} -> {quoted(bottom)} [style=invis];")
    lowest = [n for n in nodes if graph.layer(n) == "core"
              and not any(graph.layer(b) == "core" for b in graph.links[n])]
    for top in lowest:
        for bottom in (n for n in nodes if graph.layer(n) == "interface"):
            lines.append(f"  {quoted(top)} -> {quoted(bottom)} [style=invis];")
    for a, b in links:
        # Links to what lies beside do not order the layers.
        beside = graph.layer(b) == "beside" and graph.layer(a) != "beside"
        extra = " [constraint=false, style=dashed]" if beside else ""
        lines.append(f"  {quoted(a)} -> {quoted(b)}{extra};")
    lines.append("}")
    body = "\n".join(lines) + "\n"
    digest = hashlib.sha256(body.encode()).hexdigest()
    # The digest of the source goes into the picture, so a stale one is told by its text.
    return body.replace("digraph targets {\n",
                        f"digraph targets {{\n  comment=\"kr508 target graph {digest}\";\n", 1), digest


def digest_of(svg):
    found = re.search(r"<!-- kr508 target graph ([0-9a-f]{64}) -->", svg)
    return found.group(1) if found else None


def picture(graph, out, committed):
    source, digest = dot_source(graph)
    missing = [n for n in WHOLE_PRODUCT if n not in graph.directory]
    if missing:
        print(f"warning: no {', '.join(missing)} in this tree: the picture lacks them",
              file=sys.stderr)
    kind = out.rsplit(".", 1)[-1] if "." in out else "svg"
    try:
        drawn = subprocess.run(["dot", f"-T{kind}"], input=source.encode(), capture_output=True,
                               check=True).stdout
    except FileNotFoundError:
        print("no dot (Debian package graphviz; scripts/setup.sh)", file=sys.stderr)
        return 1
    with open(out, "wb") as f:
        f.write(drawn)
    nodes = sum(1 for n in graph.directory if graph.layer(n))
    print(f"wrote {out}: {nodes} targets")
    if committed is None:
        return 0
    with open(committed, "rb") as f:
        old = f.read()
    version = re.compile(rb"<!-- Generated by graphviz version ([^\n]*)")
    same_dot = version.search(old) and version.search(old).group(1) == version.search(drawn).group(1)
    # Another Graphviz lays the same graph out differently: then only the source is compared.
    if digest_of(old.decode(errors="replace")) != digest or (same_dot and old != drawn):
        print(f"{committed} is not the picture of this build's graph: run "
              f"bash scripts/architecture.sh (or copy {out}) and commit it", file=sys.stderr)
        return 1
    print(f"{committed} is this graph's picture")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    c = commands.add_parser("check")
    c.add_argument("graph")
    p = commands.add_parser("picture")
    p.add_argument("graph")
    p.add_argument("out")
    p.add_argument("--committed")
    args = parser.parse_args()
    with open(args.graph) as f:
        try:
            graph = Graph(f.read())
        except ValueError as e:
            print(f"{args.graph}: {e}", file=sys.stderr)
            return 1
    if args.command == "check":
        return check(graph)
    return picture(graph, args.out, args.committed)


if __name__ == "__main__":
    sys.exit(main())
