#!/usr/bin/env python3
"""The project's libraries, the includes between them and its layers.

Reads which library owns which file and which libraries each library links
from CMake itself: a configure of the tree into a model directory of its own
(library files compiled one by one, so that the file API lists every source;
--graphviz for the declared link dependencies), and the files from
`git ls-files`. Every #include "..." of an engine file is mapped to the unit
owning the included file: a library (its sources; a header goes with the .cpp
of its name, else with the library of its folder), or a program (a test
program and its *_test / *_test_util files). From those includes:

  cycle       the libraries of the largest include cycle (strongly connected
              component of the library include graph)
  two-way     library pairs that include each other
  undeclared  includes into a library that is not among the including unit's
              declared (transitive) link dependencies, unless the unit sees
              the file through an include root (the build's generated
              folders of links, which show a library its own folders and
              those of what it links, or a header-only face's files); the
              compiler refuses the others but for includes it finds through
              a program's broader include folders
  upward      includes from a library of one layer into a higher layer (the
              layer table below), counted from the foundation and overall
  bare codes  six-digit engine error codes written as numbers outside the
              error-code list

--report prints these figures; --check fails on any upward or undeclared
include (and on a library no layer names); --simulate FILE applies file
moves, library merges and added dependencies virtually first (see
parse_moves for the form of that file).
"""

import argparse
import collections
import fnmatch
import glob
import json
import os
import re
import subprocess
import sys

# The repository's layer table lives in the top CMakeLists.txt, a line a
# layer, lowest first: "#   <layer>: <item> ...". An item is a folder (it
# names every library whose folder lies in it; a bare name is looked up under
# daz/dl_downloadlib/, daz/ and the repository root, in that order) or a
# library's name. A layer whose one item is a folder holding a table of its
# own (daz/: the engine's layers, in daz/CMakeLists.txt) stands for that
# table's layers.
LAYER_TABLE_FILE = "CMakeLists.txt"
LAYER_TABLE_HEAD = "layers, lowest first"
FOLDER_ROOTS = ("daz/dl_downloadlib/", "daz/", "")


def _table_lines(root, path):
    """The (layer, items) lines of the table in the CMakeLists.txt at path."""
    lines, inside = [], False
    for raw in read_text(os.path.join(root, path)).splitlines():
        if not raw.startswith("#"):
            if inside:
                break
            continue
        if LAYER_TABLE_HEAD in raw:
            inside = True
            continue
        m = re.match(r"#\s{3}(\S[^:]*):(.*)$", raw) if inside else None
        if m:
            lines.append((m.group(1).strip(), m.group(2).split()))
    if not lines:
        raise SystemExit("layering: no layer table in %s" % path)
    return lines


def layer_table(root, path=LAYER_TABLE_FILE):
    """The table in the form Layers reads: a line a layer, its folders as
    repository paths and its libraries by name."""
    out = []
    for name, items in _table_lines(root, path):
        resolved = []
        for item in items:
            for r in FOLDER_ROOTS:
                if os.path.isdir(os.path.join(root, r + item)):
                    resolved.append(r + item + "/")
                    break
            else:
                resolved.append(item)  # a library, checked against the model by Layers
        inner = os.path.join(resolved[0], "CMakeLists.txt") if len(resolved) == 1 else None
        if inner and resolved[0].endswith("/") and os.path.exists(os.path.join(root, inner)) and \
                LAYER_TABLE_HEAD in read_text(os.path.join(root, inner)):
            out.append(layer_table(root, inner).rstrip("\n"))
            continue
        out.append("%s: %s" % (name, " ".join(resolved)))
    return "\n".join(out) + "\n"


def read_known(path):
    """Known violations, one "file -> included file" a line, that --check
    tolerates until they are mended; # starts a comment."""
    known = set()
    for raw in read_text(path).splitlines():
        line = raw.split("#", 1)[0].strip()
        if line:
            a, _, b = line.partition(" -> ")
            known.add((a.strip(), b.strip()))
    return known


# Where the project's files are: the engine's, and the player side's.
ENGINE_ROOTS = ("daz/", "Corvekit/", "corve-node/")
PROJECT_ROOTS = ENGINE_ROOTS + ("platform/", "frameworks/", "bridge/", "JivPlayer/")
# The list of error codes: the numbers written in these files are the codes
# themselves; elsewhere a code is to be written by its name.
ERROR_CODE_LISTS = ("daz/dl_downloadlib/utility/qj_errno_map.h",)

# Two codes of the list are also two and three minutes in milliseconds; a
# literal of them is taken for a duration.
DURATION_NOT_CODE = (120000, 180000)

SOURCE_EXT = (".c", ".cc", ".cpp")
HEADER_EXT = (".h", ".hh", ".hpp", ".inc")
# The build's include roots (cmake/JvModule.cmake): a library's folders, or
# single files, under their include paths, as links into the tree.
INCLUDE_ROOTS = "/include-roots/"
LIBRARY_TYPES = ("STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY")
# Both forms: "..." is looked up beside the file first, <...> only in the
# include folders (and then names a project file, or a system header that
# no project file stands for).
INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*(?:"([^"\n]+)"|<([^>\n]+)>)', re.M)
CODE_RE = re.compile(r"(?<![\w.'])([1-9][0-9]{5})(?![\w.'])")


# ---------------------------------------------------------------- the model

class Unit:
    """A library or a program: the files it owns and what it links."""

    def __init__(self, name, kind, folder):
        self.name = name
        self.kind = kind  # "library" or "program"
        self.folder = folder  # its files' folder (where most of them are)
        self.sources = set()  # files its target compiles
        self.include_dirs = []  # repo-relative
        self.roots = []  # its include roots (absolute): generated folders of links into the tree
        self.deps = set()  # declared link dependencies (target names)
        self.archive = None  # a static library's archive, relative to the build folder
        self.plugin = False  # a module loaded at run time, built against its loader's interface


def is_test_file(path):
    """A test or a test helper: the engine's *_test and *_test_util files,
    the player's *TestSupport helpers."""
    stem = os.path.splitext(os.path.basename(path))[0]
    return stem.endswith(("_test", "_test_util", "TestSupport"))


def configure_model(root, model_dir, cmake_args=()):
    """Configures the tree into model_dir with the file API's code model and
    the link graph; library and test files compiled one by one, so the code
    model names every source file rather than batch files."""
    query = os.path.join(model_dir, ".cmake", "api", "v1", "query")
    os.makedirs(query, exist_ok=True)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    cmd = ["cmake", "-S", root, "-B", model_dir, "-DJV_LIB_UNITY=OFF", "-DJV_TEST_UNITY=OFF",
           "--graphviz=" + os.path.join(model_dir, "layering", "deps.dot")] + list(cmake_args)
    if not os.path.exists(os.path.join(model_dir, "CMakeCache.txt")) and _has_ninja():
        cmd += ["-G", "Ninja"]
    run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stdout)
        raise SystemExit("layering: cmake failed in %s" % model_dir)


def _has_ninja():
    return any(os.access(os.path.join(p, "ninja"), os.X_OK) for p in os.environ.get("PATH", "").split(":"))


def read_link_graph(dot_path):
    """Declared link dependencies per target from CMake's graphviz output
    (its edge lines end in "// <target> -> <dependency>")."""
    deps = collections.defaultdict(set)
    edge = re.compile(r'^\s*"node\d+" -> "node\d+".*// (.+?) -> (.+)$')
    with open(dot_path) as f:
        for line in f:
            m = edge.match(line)
            if m:
                deps[m.group(1).strip()].add(m.group(2).strip())
    return deps


def read_code_model(root, model_dir):
    """Engine targets (libraries and programs) with their sources and include
    folders from the file API's reply."""
    reply = os.path.join(model_dir, ".cmake", "api", "v1", "reply")
    index = sorted(glob.glob(os.path.join(reply, "codemodel-v2-*.json")), key=os.path.getmtime)
    if not index:
        raise SystemExit("layering: no code model in %s" % model_dir)
    model = read_json(index[-1])
    units = {}
    source_root = os.path.realpath(model["paths"]["source"])
    for ref in model["configurations"][0]["targets"]:
        t = read_json(os.path.join(reply, ref["jsonFile"]))
        folder = t["paths"]["source"]
        if folder == ".":
            folder = ""
        if t["type"] in LIBRARY_TYPES:
            kind = "library"
        elif t["type"] == "EXECUTABLE":
            kind = "program"
        else:
            continue
        u = Unit(t["name"], kind, folder)
        u.plugin = t["type"] == "MODULE_LIBRARY"
        if t["type"] == "STATIC_LIBRARY" and t.get("artifacts"):
            u.archive = t["artifacts"][0]["path"]
        for s in t.get("sources", []):
            p = s["path"]
            if not os.path.isabs(p) and not p.startswith("build") and p.startswith(PROJECT_ROOTS):
                u.sources.add(p)
        for g in t.get("compileGroups", []):
            for inc in g.get("includes", []):
                if INCLUDE_ROOTS in inc["path"]:
                    if inc["path"] not in u.roots:
                        u.roots.append(inc["path"])
                    continue
                p = os.path.realpath(inc["path"])
                if p.startswith(source_root + os.sep):
                    rel = os.path.relpath(p, source_root)
                    if rel not in u.include_dirs:
                        u.include_dirs.append(rel)
        if u.sources:
            homes = collections.Counter(os.path.dirname(p) for p in u.sources)
            u.folder = sorted(homes.items(), key=lambda kv: (-kv[1], len(kv[0]), kv[0]))[0][0]
            units[u.name] = u
    return units


def read_json(path):
    with open(path) as f:
        return json.load(f)


def git_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files"], stdout=subprocess.PIPE, text=True, check=True).stdout
    return [p for p in out.splitlines() if p.startswith(PROJECT_ROOTS) and p.endswith(SOURCE_EXT + HEADER_EXT)]


class Tree:
    """The files, their owners and the includes between them."""

    def __init__(self, root, files, units, link_deps):
        self.root = root
        self.files = set(files)
        self.units = units
        for u in units.values():
            u.deps = set(link_deps.get(u.name, ()))
        self.owner = self._assign_owners()
        self.includes = self._read_includes()  # (from file, line, to file)
        self._shared_headers_to_lowest()

    def folder_library(self, folder):
        """The library a folder's files belong to by default: the library
        owning most of the folder's compiled files (the folder's globbing
        module), else the nearest enclosing folder's."""
        while True:
            counts = collections.Counter(
                u.name for f in self.files if os.path.dirname(f) == folder and f in self._src_owner
                for u in [self.units[self._src_owner[f]]] if u.kind == "library")
            if counts:
                return sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[0][0]
            if not folder:
                return None
            folder = os.path.dirname(folder)

    def _shared_headers_to_lowest(self):
        """A header alone (no source of its name) in a folder that several
        libraries compile from goes with the lowest of the libraries whose
        files include it, the one the others link (a value type that the
        lower library's readers and the higher one share), rather than with
        the folder's main library."""
        users = collections.defaultdict(set)
        for f, _, to in self.includes:
            o = self.owner.get(f)
            if o in self.units and self.units[o].kind == "library" and not is_test_file(f):
                users[to].add(o)
        for f, libs in users.items():
            stem = os.path.splitext(f)[0]
            if f in self._src_owner or any(stem + e in self._src_owner for e in SOURCE_EXT) or len(libs) < 2:
                continue
            folder_libs = {self._src_owner[g] for g in self._src_owner if os.path.dirname(g) == os.path.dirname(f)}
            libs &= folder_libs
            for l in sorted(libs):
                if all(l in closure(self.units, o) for o in libs if o != l):
                    self.owner[f] = l
                    break

    def _assign_owners(self):
        # A compiled file belongs to the target compiling it; compiled by
        # several (a library in two flavours, a test helper shared by test
        # programs): the one of its own folder, then the smallest.
        claims = collections.defaultdict(list)
        for u in self.units.values():
            for s in u.sources:
                claims[s].append(u)
        self.claims = claims  # compiled file -> the units compiling it
        self._src_owner = {}
        for f, us in claims.items():
            us.sort(key=lambda u: (u.folder != os.path.dirname(f), u.kind != "library" and not is_test_file(f),
                                   len(u.sources), u.name))
            self._src_owner[f] = us[0].name
        owner = {}
        # Every unit that may stand for a file (see declares): the units
        # compiling it or the source of its name, else the libraries
        # compiling files of its folder.
        self.providers = {}
        for f in sorted(self.files):
            stem, _ = os.path.splitext(f)
            mates = [p for p in [f] + [stem + e for e in SOURCE_EXT] + [stem + "_test_util" + e for e in SOURCE_EXT]
                     if p in claims]
            if mates:
                self.providers[f] = {u.name for m in mates for u in claims[m]}
            else:
                self.providers[f] = {u.name for s, us in claims.items() if os.path.dirname(s) == os.path.dirname(f)
                                     and not is_test_file(s) for u in us if u.kind == "library"}
            if f in self._src_owner:
                owner[f] = self._src_owner[f]
                continue
            mates = [stem + e for e in SOURCE_EXT if stem + e in self._src_owner]
            if mates:
                owner[f] = self._src_owner[mates[0]]
            else:
                lib = self.folder_library(os.path.dirname(f))
                # A test helper header of its own goes with its folder's
                # test program.
                if lib and is_test_file(f) and lib + "_test" in self.units:
                    lib += "_test"
                if lib:
                    owner[f] = lib
            if f in owner:
                self.providers[f].add(owner[f])
        return owner

    def declares(self, unit, f, reach):
        """Whether the unit, reaching the units `reach` (itself and its
        declared dependencies), may include the file: a unit it reaches
        compiles the file or its source, or, for a header alone, a file of
        its folder (a second build of a library, as the framework's
        statistics kit, stands for the first; a program compiling a helper
        of another folder owns that helper too)."""
        if bool(self.providers.get(f, {self.owner.get(f)}) & reach):
            return True
        # A plug-in is built against the interface of the library that
        # loads it, in the folder above its own, and never links it.
        u = self.units.get(unit)
        if u is not None and u.plugin:
            host = self.folder_library(os.path.dirname(u.folder))
            return host is not None and self.owner.get(f) == host
        return False

    def _read_includes(self):
        self._all_dirs = []
        self._all_roots = []
        for u in self.units.values():
            for d in u.include_dirs:
                if d not in self._all_dirs:
                    self._all_dirs.append(d)
            for r in u.roots:
                if r not in self._all_roots:
                    self._all_roots.append(r)
        result = []
        # Includes the including unit sees (its own folder or an include
        # root of its own or of what it links): such an include is declared.
        self.seen = set()
        for f in sorted(self.files):
            text = without_comments(read_text(os.path.join(self.root, f)))
            for m in INCLUDE_RE.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                name, quoted = (m.group(1), True) if m.group(1) is not None else (m.group(2), False)
                target = self.resolve(f, name, quoted)
                if target and target != f:
                    result.append((f, line, target))
        return result

    def resolve(self, f, name, quoted):
        """The project file that `#include "name"` (quoted) or `<name>` in f
        reaches, or None (a system header)."""
        u = self.units.get(self.owner.get(f))
        p = os.path.normpath(os.path.join(os.path.dirname(f), name))
        if quoted and p in self.files:
            return p
        real_root = os.path.realpath(self.root)
        for r in u.roots if u else []:
            c = os.path.join(r, name)
            if os.path.exists(c):
                p = os.path.relpath(os.path.realpath(c), real_root)
                if p in self.files:
                    self.seen.add((f, p))
                    return p
        # Where the include is found otherwise: the unit's other include
        # folders, then anyone's, the engine's include bases and anyone's
        # include root (what the unit does not see, it reaches undeclared).
        for d in (u.include_dirs if u else []) + self._all_dirs + [r.rstrip("/") for r in FOLDER_ROOTS]:
            p = os.path.normpath(os.path.join(d, name))
            if p in self.files:
                return p
        for r in self._all_roots:
            c = os.path.join(r, name)
            if os.path.exists(c):
                p = os.path.relpath(os.path.realpath(c), real_root)
                if p in self.files:
                    return p
        return None


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


# ------------------------------------------------------------ the simulation

def parse_moves(text):
    """A moves file, one step per line ('#' starts a comment):

      move <path> <folder>/ [<library>]   the file (a '*' matches any part of
                                          its name) into the folder, owned
                                          by the library (default: the
                                          folder's library)
      move <path> <new path> [<library>]  one file under a new name
      merge <library> <into library>      one library becomes part of another
      library <name> <folder> <layer>     a new library (its folder's files
                                          belong to it; its layer by name)
      depend <library> <dependency>...    dependencies declared besides
      include <file> "<name>"|<<name>>    one more include in the file, as
                                          written there
    """
    steps = []
    for n, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        op, args = line[0], line[1:]
        want = {"move": (2, 3), "merge": (2, 2), "library": (3, 99), "depend": (2, 99), "include": (2, 2)}
        if op not in want or not want[op][0] <= len(args) <= want[op][1]:
            raise SystemExit("layering: moves line %d: cannot read '%s'" % (n, raw.strip()))
        steps.append((op, args, n))
    return steps


def simulate(tree, layers, steps):
    """Applies the steps to the tree's ownership, paths and dependencies; the
    includes keep pointing at the same files, wherever those now are."""
    rename = {}
    for op, args, n in steps:
        if op == "library":
            name, folder, layer = args[0], args[1].rstrip("/"), " ".join(args[2:])
            tree.units[name] = Unit(name, "library", folder)
            if layer not in layers.names:
                raise SystemExit("layering: moves line %d: no layer '%s'" % (n, layer))
            layers.by_lib[name] = layers.names.index(layer)
        elif op == "include":
            f, written = args
            m = re.match(r'^(?:"([^"]+)"|<([^>]+)>)$', written)
            if f not in tree.files or not m:
                raise SystemExit("layering: moves line %d: no file %s or no include %s" % (n, f, written))
            target = tree.resolve(f, m.group(1) or m.group(2), m.group(1) is not None)
            if target is None:
                raise SystemExit("layering: moves line %d: %s names no file of the project" % (n, written))
            # Counted as a line after the file's last.
            tree.includes.append((f, read_text(os.path.join(tree.root, f)).count("\n") + 1, target))
        elif op == "depend":
            if args[0] not in tree.units:
                raise SystemExit("layering: moves line %d: no library %s" % (n, args[0]))
            tree.units[args[0]].deps.update(args[1:])
        elif op == "merge":
            gone, into = args
            for lib in (gone, into):
                if lib not in tree.units:
                    raise SystemExit("layering: moves line %d: no library %s" % (n, lib))
            for f, o in tree.owner.items():
                if o == gone:
                    tree.owner[f] = into
            for ps in tree.providers.values():
                if gone in ps:
                    ps.discard(gone)
                    ps.add(into)
            tree.units[into].deps |= tree.units[gone].deps - {into}
            for u in tree.units.values():
                if gone in u.deps:
                    u.deps.discard(gone)
                    if u.name != into:
                        u.deps.add(into)
            del tree.units[gone]
        elif op == "move":
            src, dest = args[0], args[1]
            current = {rename.get(f, f): f for f in tree.files}
            hits = [p for p in current if fnmatch.fnmatchcase(p, src)]
            if not hits:
                raise SystemExit("layering: moves line %d: no file %s" % (n, src))
            for path in hits:
                orig = current[path]
                new = os.path.join(dest, os.path.basename(path)) if dest.endswith("/") else dest
                rename[orig] = new
                lib = args[2] if len(args) > 2 else _folder_owner(tree, rename, os.path.dirname(new))
                if lib and is_test_file(orig) and lib + "_test" in tree.units:
                    lib += "_test"
                if lib is None or lib not in tree.units:
                    raise SystemExit("layering: moves line %d: no library for %s" % (n, new))
                tree.owner[orig] = lib
                tree.providers[orig] = {lib}
    tree.paths = rename
    return tree


def _folder_owner(tree, rename, folder):
    counts = collections.Counter(tree.owner[f] for f in tree.files if f in tree.owner and
                                 os.path.dirname(rename.get(f, f)) == folder and
                                 tree.units.get(tree.owner[f]) and tree.units[tree.owner[f]].kind == "library")
    if counts:
        return sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[0][0]
    for u in tree.units.values():
        if u.kind == "library" and u.folder == folder:
            return u.name
    return None


# ------------------------------------------------------------------ layers

class Layers:
    def __init__(self, text, units):
        self.names = []
        self.by_lib = {}
        folders = []
        current = None
        for raw in text.splitlines():
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            if not raw[0].isspace():
                name, _, rest = line.partition(":")
                self.names.append(name.strip())
                current = len(self.names) - 1
                line = rest
            for item in line.split():
                if item in units and not item.endswith("/"):
                    self.by_lib[item] = current
                elif item.endswith("/") or "/" in item:
                    folders.append((item.rstrip("/"), current))
                else:
                    raise SystemExit("layering: the layer table names %s, neither a folder nor a library" % item)
        # A folder item names every library whose folder lies in it.
        for u in units.values():
            if u.kind == "library" and u.name not in self.by_lib:
                best = None
                for folder, layer in folders:
                    if u.folder == folder or u.folder.startswith(folder + "/"):
                        if best is None or len(folder) > len(best[0]):
                            best = (folder, layer)
                if best:
                    self.by_lib[u.name] = best[1]

    def of(self, tree, unit_name):
        """A library's layer; a program's is that of the library it tests
        (<library>_test), else the highest of the libraries it links (a
        program stands on what it links), else its folder's library's."""
        if unit_name in self.by_lib:
            return self.by_lib[unit_name]
        u = tree.units.get(unit_name)
        if u is None or u.kind == "library":
            return None
        if unit_name.endswith("_test") and unit_name[:-5] in self.by_lib:
            return self.by_lib[unit_name[:-5]]
        linked = [self.by_lib[d] for d in u.deps if d in self.by_lib]
        linked += [self.by_lib[tree.owner[s]] for s in u.sources if tree.owner.get(s) in self.by_lib]
        if linked:
            return max(linked)
        lib = tree.folder_library(u.folder)
        return self.by_lib.get(lib)


# ------------------------------------------------------------------ figures

def closure(units, name):
    seen, todo = set(), [name]
    while todo:
        n = todo.pop()
        for d in units[n].deps if n in units else ():
            if d not in seen:
                seen.add(d)
                todo.append(d)
    return seen


def strongly_connected(nodes, edges):
    """Tarjan's components of a graph {node: {successor}}."""
    index, low, stack, on, comps = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            comps.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return comps


def error_codes(root):
    codes = set()
    for path in ERROR_CODE_LISTS:
        p = os.path.join(root, path)
        if os.path.exists(p):
            codes.update(int(c) for c in CODE_RE.findall(strip_comments(read_text(p))))
    return codes


LEXEME_RE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def _blank_comment(m):
    """A comment as blanks that keep its line breaks, so that the lines
    after it keep their numbers."""
    return re.sub(r"[^\n]", " ", m.group(0))


def strip_comments(text):
    """The text with comments and string and character literals blanked,
    line breaks kept."""
    return LEXEME_RE.sub(lambda m: _blank_comment(m) if m.group(0)[0] == "/" else '""', text)


def without_comments(text):
    """The text with its comments blanked (line breaks kept) and its string
    literals as they are: an include inside a comment is no include."""
    return LEXEME_RE.sub(lambda m: _blank_comment(m) if m.group(0)[0] == "/" else m.group(0), text)


def bare_codes(tree, codes):
    hits = []
    for f in sorted(tree.files):
        if f in ERROR_CODE_LISTS:
            continue
        text = strip_comments(read_text(os.path.join(tree.root, f)))
        for m in CODE_RE.finditer(text):
            if int(m.group(1)) in codes and int(m.group(1)) not in DURATION_NOT_CODE:
                hits.append((f, text.count("\n", 0, m.start()) + 1, m.group(1)))
    return hits


def archive_symbols(path, undefined):
    """The symbols an archive defines (or leaves undefined), by nm."""
    flag = "--undefined-only" if undefined else "--defined-only"
    out = subprocess.run(["nm", flag, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if undefined and len(parts) >= 2 and parts[-2] in ("U", "w"):
            names.add(parts[-1])
        elif not undefined and len(parts) == 3 and parts[1] in "TWDBRVuiSG":
            names.add(parts[2])
    return names


def unused_dependencies(tree, build_dir):
    """Declared dependencies between two of the project's static libraries
    that the depending one uses neither by an include (of a file the other
    compiles or provides) nor by a symbol (one its archive leaves undefined
    and the other's defines). Pairs whose archives are not built are left
    out: nothing tells then."""
    units = tree.units
    included = collections.defaultdict(set)
    for f, _, to in tree.includes:
        for u in tree.claims.get(f, [units[tree.owner[f]]] if tree.owner.get(f) in units else []):
            included[u.name] |= tree.providers.get(to, {tree.owner.get(to)})
    symbols = {}

    def syms(name, undefined):
        key = (name, undefined)
        if key not in symbols:
            u = units[name]
            path = os.path.join(build_dir, u.archive) if u.archive else None
            symbols[key] = archive_symbols(path, undefined) if path and os.path.exists(path) else None
        return symbols[key]

    unused = []
    for a in sorted(n for n, u in units.items() if u.archive):
        for b in sorted(d for d in units[a].deps if d in units and units[d].archive):
            if b in included[a]:
                continue
            need, have = syms(a, True), syms(b, False)
            if need is None or have is None or need & have:
                continue
            unused.append((a, b))
    return unused


def link_cycles(tree):
    """The cycles of the declared link graph among the project's libraries."""
    libs = {n for n, u in tree.units.items() if u.kind == "library"}
    edges = {n: {d for d in tree.units[n].deps if d in libs} for n in libs}
    return [c for c in strongly_connected(libs, edges) if len(c) > 1]


def figures(tree, layers):
    units = tree.units
    libs = sorted(n for n, u in units.items() if u.kind == "library" and any(o == n for o in tree.owner.values()))
    lib_edges = collections.defaultdict(set)
    undeclared, upward = [], []
    closures = {}
    for f, line, to in tree.includes:
        a, b = tree.owner.get(f), tree.owner.get(to)
        if a is None or b is None or a == b:
            continue
        ua, ub = units[a], units[b]
        if ua.kind == "library" and ub.kind == "library" and not is_test_file(f):
            lib_edges[a].add(b)
        if ub.kind == "library":
            if a not in closures:
                closures[a] = closure(units, a) | {a}
            if (f, to) not in tree.seen and not tree.declares(a, to, closures[a]):
                undeclared.append((f, line, to, a, b))
        la, lb = layers.of(tree, a), layers.of(tree, b)
        if la is not None and lb is not None and lb > la:
            upward.append((f, line, to, a, b, la, lb))
    comps = strongly_connected(libs, lib_edges)
    biggest = max(comps, key=len) if comps else []
    pairs = sorted({tuple(sorted((a, b))) for a in lib_edges for b in lib_edges[a] if a in lib_edges.get(b, ())})
    unlayered = [l for l in libs if l not in layers.by_lib]
    return {
        "libraries": libs,
        "cycle": biggest,
        "pairs": pairs,
        "undeclared": undeclared,
        "upward": upward,
        "unlayered": unlayered,
        "link cycles": link_cycles(tree),
    }


def path_of(tree, f):
    return getattr(tree, "paths", {}).get(f, f)


def print_report(tree, layers, fig, codes, verbose):
    out = sys.stdout
    units = tree.units

    def library_code(item):
        return units[item[3]].kind == "library" and not is_test_file(item[0])

    und_lib = [u for u in fig["undeclared"] if library_code(u)]
    und_daz = [u for u in und_lib if u[0].startswith("daz/")]
    up_lib = [u for u in fig["upward"] if library_code(u)]
    up_found = [u for u in up_lib if u[5] == 0]
    up_found_all = [u for u in fig["upward"] if u[5] == 0]
    out.write("engine libraries:            %d (%d of them daz_)\n" % (
        len(fig["libraries"]), sum(1 for l in fig["libraries"] if l.startswith("daz_"))))
    out.write("largest include cycle:       %d libraries\n" % len(fig["cycle"]))
    out.write("two-way library pairs:       %d\n" % len(fig["pairs"]))
    out.write("undeclared includes:         %d (library code %d; daz library code %d, in %d file-library pairs)\n" % (
        len(fig["undeclared"]), len(und_lib), len(und_daz), len({(u[0], u[4]) for u in und_daz})))
    out.write("upward includes:             %d (library code %d; from the foundation %d through %d files, "
              "%d through %d files with its tests)\n" % (
                  len(fig["upward"]), len(up_lib), len(up_found), len({u[0] for u in up_found}),
                  len(up_found_all), len({u[0] for u in up_found_all})))
    out.write("bare error-code literals:    %d (library code %d)\n" % (
        len(codes), sum(1 for c in codes if not is_test_file(c[0]))))
    out.write("link-graph cycles:           %d\n" % len(fig["link cycles"]))
    if "unused" in fig:
        out.write("unused declared dependencies: %d\n" % len(fig["unused"]))
    if fig["unlayered"]:
        out.write("libraries in no layer:       %s\n" % " ".join(fig["unlayered"]))
    if not verbose:
        return
    out.write("\nlayers (lowest first):\n")
    for i, name in enumerate(layers.names):
        out.write("  %d %s: %s\n" % (i, name, " ".join(sorted(l for l in fig["libraries"] if layers.by_lib.get(l) == i))))
    out.write("\nlargest include cycle:\n  %s\n" % " ".join(fig["cycle"]))
    out.write("\ntwo-way library pairs:\n")
    for a, b in fig["pairs"]:
        out.write("  %s <-> %s\n" % (a, b))
    out.write("\nundeclared includes (file:line -> included file [unit -> library]):\n")
    for f, line, to, a, b in fig["undeclared"]:
        out.write("  %s:%d -> %s [%s -> %s]\n" % (path_of(tree, f), line, path_of(tree, to), a, b))
    out.write("\nupward includes (file:line -> included file [unit (layer) -> library (layer)]):\n")
    for f, line, to, a, b, la, lb in fig["upward"]:
        out.write("  %s:%d -> %s [%s (%d) -> %s (%d)]\n" % (path_of(tree, f), line, path_of(tree, to), a, la, b, lb))
    out.write("\nbare error-code literals:\n")
    for f, line, code in codes:
        out.write("  %s:%d %s\n" % (path_of(tree, f), line, code))


def load(root, model_dir, configure, cmake_args=()):
    if configure:
        configure_model(root, model_dir, cmake_args)
    units = read_code_model(root, model_dir)
    link = read_link_graph(os.path.join(model_dir, "layering", "deps.dot"))
    return Tree(root, git_files(root), units, link)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                    help="the source tree (default: this script's)")
    ap.add_argument("--model-dir", default=None,
                    help="the model's build folder (default: <root>/build/layering-model)")
    ap.add_argument("--no-configure", action="store_true", help="read the model folder as it is")
    ap.add_argument("--cmake-arg", action="append", default=[], help="passed to cmake when configuring")
    ap.add_argument("--layers", help="a file holding the layer table (default: the one in %s)" % LAYER_TABLE_FILE)
    ap.add_argument("--known", help="a file of known violations that --check tolerates; an entry that no "
                    "longer occurs fails the check, so the list only shrinks")
    ap.add_argument("--simulate", metavar="MOVES", help="apply the moves of this file virtually first")
    ap.add_argument("--report", action="store_true", help="print the figures")
    ap.add_argument("--verbose", "-v", action="store_true", help="print every include behind the figures")
    ap.add_argument("--check", action="store_true", help="fail on an upward or undeclared include, a cycle of "
                    "declared link dependencies or a declared dependency used by no include and no symbol")
    ap.add_argument("--build-dir", default=None, help="the build whose archives tell which declared "
                    "dependencies are used (default: the model folder's parent)")
    ap.add_argument("--check-codes", action="store_true",
                    help="fail on an error code of the list written as a number in library code (tests keep "
                    "their numbers, which check the list; C API headers keep theirs, which C callers read)")
    args = ap.parse_args(argv)
    root = os.path.abspath(args.root)
    model_dir = os.path.abspath(args.model_dir or os.path.join(root, "build", "layering-model"))
    tree = load(root, model_dir, not args.no_configure, args.cmake_arg)
    layers = Layers(read_text(args.layers) if args.layers else layer_table(root), tree.units)
    if args.simulate:
        simulate(tree, layers, parse_moves(read_text(args.simulate)))
    fig = figures(tree, layers)
    fig["unused"] = unused_dependencies(tree, os.path.abspath(args.build_dir or os.path.dirname(model_dir)))
    codes = bare_codes(tree, error_codes(root))
    if args.report or args.verbose or not args.check:
        print_report(tree, layers, fig, codes, args.verbose)
    if args.check_codes:
        # Only files whose library can reach the list's library: the kit's
        # core speaks to the engine through its calls alone and keeps the
        # numbers of the results it reads.
        list_lib = tree.owner.get(ERROR_CODE_LISTS[0])

        def sees_list(f):
            own = tree.owner.get(f)
            if list_lib is None:
                return True
            return own is not None and (own == list_lib or list_lib in closure(tree.units, own))
        bare = [c for c in codes if not is_test_file(c[0]) and sees_list(c[0])
                and 'extern "C"' not in read_text(os.path.join(root, c[0]))]
        for f, line, code in bare:
            sys.stderr.write("%s:%d: writes the error code %s as a number: use its name from %s\n" % (
                path_of(tree, f), line, code, ERROR_CODE_LISTS[0]))
        if bare and not args.check:
            return 1
    else:
        bare = []
    if args.check:
        known = read_known(args.known) if args.known else set()
        seen = set()

        def tolerated(f, to):
            pair = (path_of(tree, f), path_of(tree, to))
            if pair in known:
                seen.add(pair)
                return True
            return False

        fig["upward"] = [u for u in fig["upward"] if not tolerated(u[0], u[2])]
        fig["undeclared"] = [u for u in fig["undeclared"] if not tolerated(u[0], u[2])]
        stale = sorted(known - seen)
        for a, b in stale:
            sys.stderr.write("%s: known violation %s -> %s no longer occurs: take it off the list\n" % (
                args.known, a, b))
        bad = len(fig["upward"]) + len(fig["undeclared"]) + len(fig["unlayered"]) + len(stale) + len(bare) + \
            len(fig["link cycles"]) + len(fig.get("unused", ()))
        if bad:
            for f, line, to, a, b, la, lb in fig["upward"]:
                sys.stderr.write("%s:%d: includes %s of %s, a layer above %s\n" % (
                    path_of(tree, f), line, path_of(tree, to), b, a))
            for f, line, to, a, b in fig["undeclared"]:
                sys.stderr.write("%s:%d: includes %s of %s, which %s does not declare\n" % (
                    path_of(tree, f), line, path_of(tree, to), b, a))
            for comp in fig["link cycles"]:
                sys.stderr.write("layering: the declared link dependencies run in a cycle: %s\n" % " ".join(comp))
            for a, b in fig.get("unused", ()):
                sys.stderr.write("layering: %s declares %s but uses nothing of it (no include, no symbol)\n" % (a, b))
            for lib in fig["unlayered"]:
                sys.stderr.write("layering: no layer names library %s\n" % lib)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
