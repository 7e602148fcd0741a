#!/usr/bin/env python3
"""Keeps the layers of the code pointing one way.

Reads every `#include` under the scanned folders, finds the file it
names (beside the includer, under one of the include roots, or by its bare
name anywhere in the tree), and every `import "..."` of a QML or JavaScript
file (a folder or a script, beside the importer), gives both ends their layer
from the table in layers.txt and reports:

  up      an include (or import) from a lower layer to a higher one;
  circle  an include (or import) between two folders of one layer that lie
          on a circle of folders including each other.

Violations that were there before this check are listed in
known_layer_violations.txt beside this script. A violation not on that list
fails; a listed one that is gone fails too until its line is removed, so the
list only shrinks. The list is to become empty, and then this check is strict.

  check_layers.py [--root DIR]           check (exit 1 on a failure)
  check_layers.py --rewrite-known        rewrite the list from today's tree;
                                         for a move that renames listed files,
                                         never to accept a new violation
  check_layers.py --list                 print every violation found
"""

import argparse
import os
import re
import sys
from collections import defaultdict

# The one table of layers is layers.txt at the top of the tree (CMake reads it
# too, for the libraries' include folders and the tests' labels). A file
# belongs to the layer of the longest folder that holds it; each layer may
# include only itself and the layers before it.
TABLE_NAME = "layers.txt"


def read_layers(root):
    """[(layer, [folder prefixes])] in the table's order, lowest first."""
    path = os.path.join(root, TABLE_NAME)
    if not os.path.exists(path):
        path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), TABLE_NAME)
    layers = []
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if len(fields) != 4:
                raise SystemExit(f"{path}: a line needs a layer, a library, a label and a folder: {line.strip()}")
            layer, folder = fields[0], fields[3].rstrip("/") + "/"
            if layers and layers[-1][0] == layer:
                layers[-1][1].append(folder)
            elif any(name == layer for name, _ in layers):
                raise SystemExit(f"{path}: the lines of layer {layer} must be together")
            else:
                layers.append((layer, [folder]))
    return layers


LAYERS = read_layers(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

SCANNED = ["src", "platform", "tools", "testing", "bench"]
INCLUDE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".mm")
IMPORT_SUFFIXES = (".qml", ".js", ".mjs")
SOURCE_SUFFIXES = INCLUDE_SUFFIXES + IMPORT_SUFFIXES
# `#include "..."`, and `#include <...>` too: a header of the tree included
# in angle brackets is still an include of that file.
INCLUDE_RE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
# `import "../kit"` (a folder of QML types) and `import "util.js" as Util`
# in QML; `.import "util.js" as Util` in a script. Module imports by name
# (`import QtQuick`) are not folders and are not read.
IMPORT_RE = re.compile(r'^\s*\.?import\s+"([^"]+)"', re.MULTILINE)
KNOWN_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "known_layer_violations.txt")


def layer_of(path, layers=None):
    best = None
    for rank, (name, prefixes) in enumerate(layers if layers is not None else LAYERS):
        for prefix in prefixes:
            if path.startswith(prefix) and (best is None or len(prefix) > best[0]):
                best = (len(prefix), rank, name)
    return (best[1], best[2]) if best else (None, None)


def source_files(root):
    files = []
    for top in SCANNED:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and d != "__pycache__")
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    files.append(os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/"))
    return files


def common_prefix_length(a, b):
    n = 0
    for x, y in zip(a.split("/"), b.split("/")):
        if x != y:
            break
        n += 1
    return n


def resolve(includer, name, all_files, by_suffix):
    """The file an include names, or None when it is outside the scanned tree
    (system headers in quotes, generated headers)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(includer), name)).replace(os.sep, "/")
    if beside in all_files:
        return beside
    key = os.path.normpath(name).replace(os.sep, "/").lstrip("./")
    candidates = by_suffix.get(key, [])
    if not candidates:
        return None
    # Two headers of one name: the nearer to the includer is the one its
    # target sees.
    return max(candidates, key=lambda c: (common_prefix_length(includer, c), c))


def resolve_import(importer, name, root, all_files):
    """The file or folder (with a trailing slash) a QML or script import
    names, relative to the importer's folder; None for a URL or what is not
    in the tree."""
    if ":" in name:
        return None
    target = os.path.normpath(os.path.join(os.path.dirname(importer), name)).replace(os.sep, "/")
    if target in all_files:
        return target
    if os.path.isdir(os.path.join(root, target)):
        return target + "/"
    return None


def suffix_index(files):
    index = defaultdict(list)
    for f in files:
        parts = f.split("/")
        for i in range(len(parts)):
            index["/".join(parts[i:])].append(f)
    return index


def strongly_connected(graph):
    """Tarjan's algorithm; returns the components with more than one node."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.add(w)
                if w == v:
                    break
            if len(component) > 1:
                result.append(component)

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return result


def find_violations(root):
    layers = read_layers(root)
    files = source_files(root)
    all_files = set(files)
    by_suffix = suffix_index(files)
    violations = set()
    folder_edges = defaultdict(set)
    unplaced = set()
    for f in files:
        rank, _ = layer_of(f, layers)
        if rank is None:
            unplaced.add(f)
            continue
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as handle:
            text = handle.read()
        if f.endswith(IMPORT_SUFFIXES):
            targets = [resolve_import(f, name, root, all_files) for name in IMPORT_RE.findall(text)]
        else:
            targets = [resolve(f, quoted or angled, all_files, by_suffix)
                       for quoted, angled in INCLUDE_RE.findall(text)]
        for target in targets:
            if target is None or target == f:
                continue
            target_rank, _ = layer_of(target, layers)
            if target_rank is None:
                unplaced.add(target)
                continue
            if target_rank > rank:
                violations.add(f"up {f} -> {target}")
            elif target_rank == rank:
                # A folder ends in "/": its dirname is the folder itself.
                a, b = os.path.dirname(f), os.path.dirname(target)
                if a != b:
                    folder_edges[a].add(b)
    for component in strongly_connected(folder_edges):
        for a in sorted(component):
            for b in sorted(folder_edges[a] & component):
                violations.add(f"circle {a} -> {b}")
    return violations, unplaced


def read_known(path):
    if not os.path.exists(path):
        return set()
    with open(path, encoding="utf-8") as handle:
        return {line.strip() for line in handle if line.strip() and not line.startswith("#")}


def write_known(path, violations):
    with open(path, "w", encoding="utf-8") as handle:
        handle.write("# Layer violations that were there before the layer check (scripts/check_layers.py).\n")
        handle.write("# Remove a line once it is fixed; never add one. The list is to become empty.\n")
        for line in sorted(violations):
            handle.write(line + "\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--known", default=KNOWN_FILE, help="the list of known violations")
    parser.add_argument("--rewrite-known", action="store_true")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args(argv)

    violations, unplaced = find_violations(args.root)
    if unplaced:
        for f in sorted(unplaced):
            print(f"no layer for {f}: add its folder to {TABLE_NAME}")
        return 1
    if args.list:
        for line in sorted(violations):
            print(line)
        return 0
    if args.rewrite_known:
        write_known(args.known, violations)
        print(f"{len(violations)} known violations written to {args.known}")
        return 0

    known = read_known(args.known)
    new = sorted(violations - known)
    fixed = sorted(known - violations)
    for line in new:
        print(f"new layer violation: {line}")
    for line in fixed:
        print(f"fixed, remove from {os.path.basename(args.known)}: {line}")
    if new or fixed:
        return 1
    print(f"layers hold; {len(known)} known violations remain to be fixed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
