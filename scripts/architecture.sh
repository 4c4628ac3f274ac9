#!/usr/bin/env bash
# Draws docs/architecture.svg from the build's own target graph: CMake's --graphviz output for
# the links, CMake's file API for the directory of each target, Graphviz's dot for the picture.
# Only the product's targets (not tests, benchmarks, fuzzers or examples), in layers by their
# directory: front ends (kr508/, tools/kr508ctl/, tools/kr508-tango/, python/), the core
# (core/), the CH347 interface (ch347/ch347.h, spibridge/), and beside them the byte layer
# (wire/), safe files (safefile/), the stand-in (ch347/sim/, ch347/board/, tools/kr508-board/)
# and the bitwise reference its board checks with (reference/). Fails when a link goes back up
# a layer.
#   scripts/architecture.sh [output.svg|output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/architecture.svg}
command -v dot >/dev/null || { echo "no dot (Debian package graphviz; scripts/setup.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/.cmake/api/v1/query"
touch "$work/build/.cmake/api/v1/query/codemodel-v2"
# Only our own targets in the graph; the per-target files are not needed.
cat > "$work/build/CMakeGraphVizOptions.cmake" <<'EOF'
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
EOF
cmake -S . -B "$work/build" -G Ninja -DKR508_BUILD_BENCH=OFF --graphviz="$work/targets.dot" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }

python3 - "$work/targets.dot" "$work/build/.cmake/api/v1/reply" "$work/layers.dot" <<'EOF'
import glob
import json
import os
import re
import sys

graph_file, reply, out = sys.argv[1:]

# Each target's directory, from the file API.
index = json.load(open(sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1]))
codemodel = next(o for o in index["objects"] if o["kind"] == "codemodel")
model = json.load(open(os.path.join(reply, codemodel["jsonFile"])))
directory = {}
for target in model["configurations"][0]["targets"]:
    detail = json.load(open(os.path.join(reply, target["jsonFile"])))
    if detail["type"] != "UTILITY":
        directory[target["name"]] = detail["paths"]["source"]

# Interface libraries are not in the file API's model: the directory that declares them.
declared = re.compile(r"add_library\(\s*([A-Za-z0-9_]+)\s+INTERFACE")
for root, dirs, files in os.walk("."):
    dirs[:] = [d for d in dirs if not d.startswith(("build", "."))]
    if "CMakeLists.txt" in files:
        for name in declared.findall(open(os.path.join(root, "CMakeLists.txt")).read()):
            directory.setdefault(name, os.path.normpath(root))

# Layer by directory; the first prefix that matches. None: not the product's.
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


def layer_of(name):
    path = directory.get(name)
    if path is None:
        return None
    for prefix, layer in LAYERS:
        if path == prefix or path.startswith(prefix + "/"):
            return layer
    return None


# CMake's graph: nodes with their target names, edges between nodes.
text = open(graph_file).read()
names = dict(re.findall(r'"(node\d+)" \[ label = "([^"\\]+)', text))
edges = re.findall(r'"(node\d+)" -> "(node\d+)"', text)

nodes = {n: name for n, name in names.items() if layer_of(name)}
links = sorted({(nodes[a], nodes[b]) for a, b in edges if a in nodes and b in nodes})

upward = []
for a, b in links:
    la, lb = layer_of(a), layer_of(b)
    ra, rb = RANK.get(la), RANK.get(lb)
    # Up: a lower layer using a higher one; beside using a layer, the stand-in aside.
    if (ra is not None and rb is not None and rb < ra) or (la == "beside" and lb in ("front", "core")):
        upward.append(f"{a} ({la}) -> {b} ({lb})")
if upward:
    sys.exit("links back up a layer:\n  " + "\n  ".join(upward))

lines = [
    "digraph targets {",
    '  graph [rankdir=TB, fontname="Helvetica", fontsize=11, nodesep=0.25, ranksep=0.6,',
    '         label="KR508: the build\'s targets and their links (scripts/architecture.sh)",',
    "         labelloc=t];",
    '  node [shape=box, style="rounded,filled", fontname="Helvetica", fontsize=10];',
    '  edge [color="#555555", arrowsize=0.6];',
]
COLORS = {"front": "#dcebfa", "core": "#e3f4dc", "interface": "#fbe8d0", "beside": "#eeeeee"}
for layer in ("front", "core", "interface", "beside"):
    lines.append(f"  subgraph cluster_{layer} {{")
    lines.append(f'    label="{TITLE[layer]}"; style="rounded"; color="#999999";')
    for name in sorted(n for n in nodes.values() if layer_of(n) == layer):
        lines.append(f'    "{name}" [fillcolor="{COLORS[layer]}", tooltip="{directory[name]}/"];')
    lines.append("  }")
# The layers one below the other: what the core ends in stands above the interface.
core_ends = [n for n in nodes.values() if layer_of(n) == "core"
             and not any(a == n and layer_of(b) == "core" for a, b in links)]
for top in core_ends:
    for bottom in sorted(n for n in nodes.values() if layer_of(n) == "interface"):
        lines.append(f'  "{top}" -> "{bottom}" [style=invis];')
for a, b in links:
    # Links to what lies beside do not order the layers.
    extra = " [constraint=false, style=dashed]" if layer_of(b) == "beside" and layer_of(a) != "beside" else ""
    lines.append(f'  "{a}" -> "{b}"{extra};')
lines.append("}")
open(out, "w").write("\n".join(lines) + "\n")
print(f"{len(nodes)} targets, {len(links)} links, none back up a layer")
EOF

dot -T"${out##*.}" "$work/layers.dot" -o "$out"
echo "wrote $out"
