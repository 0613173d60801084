#!/usr/bin/env python3
"""The layering checker over a tiny tree: three libraries in three layers,
one of them split over two targets, a test program, an error-code list;
configured by CMake and tracked by git in a scratch folder."""

import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layering  # noqa: E402

FILES = {
    "CMakeLists.txt": """
cmake_minimum_required(VERSION 3.20)
project(layering_fixture CXX)
include_directories(${CMAKE_SOURCE_DIR}/daz)
add_library(base STATIC daz/base/a.cpp)
add_library(mid STATIC daz/mid/m.cpp)
target_link_libraries(mid PUBLIC base)
# A second library in the folder of the first: its header goes with its .cpp.
add_library(mid_extra STATIC daz/mid/extra.cpp)
add_library(top STATIC daz/top/t.cpp)
target_link_libraries(top PUBLIC mid)
add_executable(mid_test daz/mid/m_test.cpp)
target_link_libraries(mid_test PRIVATE mid)
# A header-only face of the top library: an include root holding its one
# header as a link, as the build makes them.
add_library(top_api INTERFACE)
set(root ${CMAKE_BINARY_DIR}/include-roots/top_api)
file(MAKE_DIRECTORY ${root}/top)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/daz/top/t.h ${root}/top/t.h SYMBOLIC)
target_include_directories(top_api INTERFACE ${root})
add_library(side STATIC daz/side/s.cpp)
target_link_libraries(side PUBLIC mid top_api)
""",
    # The foundation reaches up into the middle layer, which it does not link.
    "daz/base/a.h": "#pragma once\nint A();\n",
    "daz/base/a.cpp": '#include "base/a.h"\n#include "mid/m.h"\nint A() { return M(); }\n',
    "daz/base/util.h": "#pragma once\ninline int U() { return 1; }\n",
    "daz/mid/m.h": "#pragma once\nint M();\n",
    "daz/mid/m.cpp": ('#include "mid/m.h"\n#include "base/a.h"\n#include <vector>\n'
                      '// 111026 in a comment, "111026" in a text and 123456 are no codes\n'
                      'int M() { return 111026; }\nconst char* T() { return "111026"; }\n'),
    "daz/mid/extra.h": "#pragma once\nint E();\n",
    "daz/mid/extra.cpp": '#include "mid/extra.h"\nint E() { return 2; }\n',
    # The test reaches a layer above its library.
    "daz/mid/m_test.cpp": '#include "mid/m.h"\n#include "top/t.h"\nint main() { return M() + T(); }\n',
    "daz/top/t.h": "#pragma once\nint T();\n",
    "daz/top/t.cpp": ('#include "top/t.h"\n#include "base/util.h"\n#include "mid/m.h"\n'
                      '#include "mid/extra.h"\nint T() { return U() + M() + E(); }\n'),
    # The top's header through the face it links; the extra one it does not.
    "daz/side/s.cpp": '#include "top/t.h"\n#include "mid/extra.h"\nint S() { return T() + E(); }\n',
    "daz/dl_downloadlib/utility/qj_errno_map.h": "#pragma once\n#define QJ_ERRNO_MAP(XX) XX(QJ_ERR_NO_MEMORY, 111026, \"OUT_OF_MEMORY\")\n",
}

LAYERS = "low: base\nmiddle: mid mid_extra\nhigh: daz/top/ daz/side/\n"


def make_tree(cls, files, layers, prefix, untracked=()):
    """The files in a scratch git tree, configured into a model beside it,
    and the layer table in a file: the class's scratch, root, model and
    layers_file."""
    cls.scratch = tempfile.mkdtemp(prefix=prefix)
    cls.root = os.path.join(cls.scratch, "src")
    for path, text in list(files.items()) + [(p, "#pragma once\n") for p in untracked]:
        full = os.path.join(cls.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    subprocess.run(["git", "init", "-q", cls.root], check=True)
    subprocess.run(["git", "-C", cls.root, "add"] + list(files), check=True)
    cls.model = os.path.join(cls.scratch, "model")
    layering.configure_model(cls.root, cls.model)
    cls.layers_file = os.path.join(cls.scratch, "layers.txt")
    with open(cls.layers_file, "w") as f:
        f.write(layers)


class LayeringOverAFixtureTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        make_tree(cls, FILES, LAYERS, "layering-test-", untracked=["untracked.h"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def load(self, moves=None):
        tree = layering.load(self.root, self.model, configure=False)
        layers = layering.Layers(LAYERS, tree.units)
        if moves is not None:
            layering.simulate(tree, layers, layering.parse_moves(moves))
        return tree, layers, layering.figures(tree, layers)

    def run_main(self, *args):
        out = io.StringIO()
        err = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            rc = layering.main(["--root", self.root, "--model-dir", self.model, "--no-configure",
                                "--layers", self.layers_file] + list(args))
        return rc, out.getvalue(), err.getvalue()

    def test_owners_come_from_the_targets_and_headers_follow_their_source(self):
        tree, _, fig = self.load()
        self.assertEqual(tree.owner["daz/base/a.cpp"], "base")
        self.assertEqual(tree.owner["daz/base/util.h"], "base")  # header only: its folder's library
        self.assertEqual(tree.owner["daz/mid/m.h"], "mid")
        self.assertEqual(tree.owner["daz/mid/extra.h"], "mid_extra")  # the library of extra.cpp
        self.assertEqual(tree.owner["daz/mid/m_test.cpp"], "mid_test")
        self.assertEqual(fig["libraries"], ["base", "mid", "mid_extra", "side", "top"])
        self.assertNotIn("untracked.h", tree.owner)
        self.assertEqual(tree.units["top"].deps, {"mid"})

    def test_figures_of_the_tree(self):
        tree, layers, fig = self.load()
        self.assertEqual(fig["cycle"], ["base", "mid"])
        self.assertEqual(fig["pairs"], [("base", "mid")])
        # base/a.cpp reaches mid undeclared; top and side reach mid_extra,
        # which they do not link; top's base/util.h is covered by mid's
        # public base, side's top/t.h by the face of top it links.
        self.assertEqual(sorted((u[0], u[4]) for u in fig["undeclared"]),
                         [("daz/base/a.cpp", "mid"), ("daz/mid/m_test.cpp", "top"),
                          ("daz/side/s.cpp", "mid_extra"), ("daz/top/t.cpp", "mid_extra")])
        self.assertEqual(tree.units["side"].roots, [os.path.join(self.model, "include-roots", "top_api")])
        self.assertEqual(sorted((u[0], u[1], u[5], u[6]) for u in fig["upward"]),
                         [("daz/base/a.cpp", 2, 0, 1), ("daz/mid/m_test.cpp", 2, 1, 2)])
        self.assertEqual(layers.by_lib, {"base": 0, "mid": 1, "mid_extra": 1, "top": 2, "side": 2})
        codes = layering.bare_codes(tree, layering.error_codes(self.root))
        self.assertEqual(codes, [("daz/mid/m.cpp", 5, "111026")])

    def test_a_simulated_move_merge_and_declaration_clear_the_figures(self):
        moves = ("# the middle's header goes down, the extra joins the middle\n"
                 "move daz/mid/m.h daz/base/\n"
                 "merge mid_extra mid\n"
                 "move daz/top/t.h daz/base/t_api.h  # an interface below\n")
        tree, _, fig = self.load(moves)
        self.assertEqual(tree.owner["daz/mid/m.h"], "base")
        self.assertEqual(tree.owner["daz/mid/extra.h"], "mid")
        self.assertEqual(layering.path_of(tree, "daz/top/t.h"), "daz/base/t_api.h")
        self.assertEqual(len(fig["cycle"]), 1)
        self.assertEqual(fig["pairs"], [])
        self.assertEqual(fig["undeclared"], [])
        self.assertEqual(fig["upward"], [])

    def test_check_fails_on_the_tree_and_passes_after_the_moves(self):
        rc, out, err = self.run_main("--check")
        self.assertEqual(rc, 1)
        self.assertIn("daz/base/a.cpp:2: includes daz/mid/m.h of mid, a layer above base", err)
        self.assertIn("daz/base/a.cpp:2: includes daz/mid/m.h of mid, which base does not declare", err)
        moves = os.path.join(self.scratch, "moves.txt")
        with open(moves, "w") as f:
            f.write("move daz/mid/m.h daz/base/\nmerge mid_extra mid\nmove daz/top/t.h daz/base/\n")
        rc, out, err = self.run_main("--check", "--simulate", moves)
        self.assertEqual((rc, err), (0, ""))
        rc, out, err = self.run_main("--report", "--simulate", moves)
        self.assertIn("largest include cycle:       1 libraries", out)

    def test_a_library_no_layer_names_fails_the_check(self):
        with open(self.layers_file + ".short", "w") as f:
            f.write("low: base\nmiddle: mid\n")
        rc, _, err = self.run_main("--check", "--layers", self.layers_file + ".short")
        self.assertEqual(rc, 1)
        self.assertIn("no layer names library mid_extra", err)
        self.assertIn("no layer names library top", err)

    def test_known_violations_are_tolerated_and_a_stale_one_fails(self):
        known = os.path.join(self.scratch, "known.txt")
        listed = ["daz/base/a.cpp -> daz/mid/m.h", "daz/mid/m_test.cpp -> daz/top/t.h",
                  "daz/top/t.cpp -> daz/mid/extra.h", "daz/side/s.cpp -> daz/mid/extra.h"]
        with open(known, "w") as f:
            f.write("# today's\n" + "\n".join(listed) + "\n")
        self.assertEqual(self.run_main("--check", "--known", known)[0], 0)
        # One left off: the check names it; one more than occurs: stale.
        with open(known, "w") as f:
            f.write("\n".join(listed[1:] + ["daz/top/t.cpp -> daz/base/a.h"]) + "\n")
        rc, _, err = self.run_main("--check", "--known", known)
        self.assertEqual(rc, 1)
        self.assertIn("daz/base/a.cpp:2: includes daz/mid/m.h of mid, a layer above base", err)
        self.assertIn("known violation daz/top/t.cpp -> daz/base/a.h no longer occurs", err)

    def test_a_listed_code_written_as_a_number_in_library_code_fails_the_code_check(self):
        rc, _, err = self.run_main("--check-codes")
        self.assertEqual(rc, 1)
        self.assertIn("daz/mid/m.cpp:5: writes the error code 111026 as a number", err)
        self.assertNotIn("m_test", err)

    def test_the_layer_table_is_read_from_the_build_files_the_engines_nested(self):
        table = os.path.join(self.scratch, "table")
        for folder in ("daz/base", "daz/dl_downloadlib/mid", "top", "player"):
            os.makedirs(os.path.join(table, folder), exist_ok=True)
        with open(os.path.join(table, "CMakeLists.txt"), "w") as f:
            f.write("# The repository's layers, lowest first:\n#   test paths: paths_lib\n#   engine: daz\n"
                    "#   player: player\n\nset(X 1)\n")
        with open(os.path.join(table, "daz", "CMakeLists.txt"), "w") as f:
            f.write("# The engine's layers, lowest first:\n#   low: base\n#   middle and up: mid top\n"
                    "# A comment after the table.\n#\nset(X 1)\n#   not: a layer\n")
        self.assertEqual(layering.layer_table(table),
                         "test paths: paths_lib\nlow: daz/base/\nmiddle and up: daz/dl_downloadlib/mid/ top/\n"
                         "player: player/\n")
        # An item that is neither a folder nor a library of the model.
        with self.assertRaises(SystemExit):
            layering.Layers("low: nowhere\n", {})
        with open(os.path.join(table, "CMakeLists.txt"), "w") as f:
            f.write("set(X 1)\n")
        with self.assertRaises(SystemExit):
            layering.layer_table(table)

    def test_bad_moves_lines_are_refused(self):
        for line in ("move daz/none.h daz/base/", "shift a b", "merge base", "merge base nolib",
                     "depend nolib base"):
            with self.subTest(line=line):
                with self.assertRaises(SystemExit):
                    self.load(line + "\n")


# A second tree: include forms, the link graph and the archives.
FORMS = {
    "CMakeLists.txt": """
cmake_minimum_required(VERSION 3.20)
project(layering_forms CXX)
include_directories(${CMAKE_SOURCE_DIR}/daz)
add_library(low STATIC daz/low/l.cpp)
add_library(high STATIC daz/high/h.cpp)
target_link_libraries(high PUBLIC low)
# Declares the lower library and uses nothing of it.
add_library(other STATIC daz/other/o.cpp)
target_link_libraries(other PUBLIC low)
# Two libraries that link each other.
add_library(c1 STATIC daz/c1/c1.cpp)
add_library(c2 STATIC daz/c2/c2.cpp)
target_link_libraries(c1 PUBLIC c2)
target_link_libraries(c2 PUBLIC c1)
""",
    "daz/low/l.h": "#pragma once\nint L();\n",
    "daz/low/l.cpp": '#include "low/l.h"\nint L() { return 1; }\n',
    "daz/high/h.h": "#pragma once\nint H();\n",
    # A block comment over three lines, an include in a line comment, and
    # the project header in angle brackets on line 5.
    "daz/high/h.cpp": ('/* a block\n   comment over\n   three lines */\n// #include "other/o.h"\n'
                       '#include <low/l.h>\n#include <vector>\nint H() { return L(); }\n'),
    "daz/other/o.h": "#pragma once\nint O();\n",
    "daz/other/o.cpp": "int O() { return 3; }\n",
    "daz/c1/c1.h": "#pragma once\nint C1();\n",
    "daz/c1/c1.cpp": '#include "c1/c1.h"\n#include "c2/c2.h"\nint C1() { return C2(); }\n',
    "daz/c2/c2.h": "#pragma once\nint C2();\n",
    "daz/c2/c2.cpp": '#include "c2/c2.h"\n#include "c1/c1.h"\nint C2() { return 2; }\nint C3() { return C1(); }\n',
}
FORMS_LAYERS = "low: low\nhigh: high other c1 c2\n"


class LayeringOfIncludeFormsAndLinks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        make_tree(cls, FORMS, FORMS_LAYERS, "layering-forms-")
        subprocess.run(["cmake", "--build", cls.model], check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def run_main(self, *args):
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            rc = layering.main(["--root", self.root, "--model-dir", self.model, "--no-configure",
                                "--layers", self.layers_file, "--build-dir", self.model] + list(args))
        return rc, out.getvalue(), err.getvalue()

    def test_angle_includes_count_comments_do_not_and_lines_stay_right(self):
        tree = layering.load(self.root, self.model, configure=False)
        mine = [i for i in tree.includes if i[0] == "daz/high/h.cpp"]
        self.assertEqual(mine, [("daz/high/h.cpp", 5, "daz/low/l.h")])

    def test_an_upward_angle_include_fails_the_check_at_its_line(self):
        moves = os.path.join(self.scratch, "up.txt")
        with open(moves, "w") as f:
            f.write("include daz/low/l.cpp <high/h.h>\n")
        rc, _, err = self.run_main("--check", "--simulate", moves)
        self.assertEqual(rc, 1)
        self.assertIn("daz/low/l.cpp:3: includes daz/high/h.h of high, a layer above low", err)

    def test_a_link_cycle_and_a_dependency_used_by_nothing_fail_the_check(self):
        tree = layering.load(self.root, self.model, configure=False)
        self.assertEqual(layering.link_cycles(tree), [["c1", "c2"]])
        self.assertEqual(layering.unused_dependencies(tree, self.model), [("other", "low")])
        rc, out, err = self.run_main("--check", "--report")
        self.assertEqual(rc, 1)
        self.assertIn("link-graph cycles:           1", out)
        self.assertIn("the declared link dependencies run in a cycle: c1 c2", err)
        self.assertIn("other declares low but uses nothing of it (no include, no symbol)", err)
        self.assertNotIn("high declares low", err)


if __name__ == "__main__":
    unittest.main()
