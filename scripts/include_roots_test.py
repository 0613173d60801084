#!/usr/bin/env python3
"""The build's include roots (cmake/JvModule.cmake) over the real tree: with
a library's include folders, as CMake hands them to its files, the compiler
finds the headers of the library and of what it links, and refuses a
library's it does not link, a folder nested in its own that another library
owns, and the rest of a library of which it uses a header-only face.

Run by CTest with --compiler and --dirs, a JSON file that the build writes
with each library's include folders."""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest

# (library, header as the engine writes it, whether the library sees it)
CASES = [
    # Its own folder, under both of its include paths, and what it links.
    ("daz_dns_parser", "dns_parser/dns_pool_parser.h", True),
    ("daz_dns_parser", "utility/base64.h", True),
    ("daz_utility", "dl_downloadlib/utility/base64.h", True),
    # A library of a higher layer, and one of its own layer it does not link.
    ("daz_dns_parser", "task_manager/task.h", False),
    ("daz_dns_parser", "resource/resource.h", False),
    ("daz_utility", "qj_stat/qj_stat.h", False),
    # Nor by its path in the tree (no library's files see the tree's root).
    ("daz_dns_parser", "daz/dl_downloadlib/task_manager/task.h", False),
    # The kit's facade sees its folder but not the framework's inside it,
    # and of the daz_ and QJ APIs their faces only.
    ("corvekit_core", "Corvekit/DAZApi.h", True),
    ("corvekit_core", "task/daz.h", True),
    ("corvekit_core", "task_manager/qj_download_lib.h", True),
    ("corvekit_core", "Corvekit/framework/framework_tasks.h", False),
    ("corvekit_core", "task/daz_task.h", False),
    ("corvekit_core", "task_manager/task.h", False),
    # The transport lies inside the P2P layer's folder: the layer sees it
    # (it links it), the transport does not see the layer.
    ("daz_ptl", "ptl/ptl.h", True),
    ("daz_ptl", "ptl/transport/core/clock.h", True),
    ("daz_ptl_transport", "ptl/transport/core/clock.h", True),
    ("daz_ptl_transport", "ptl/ptl.h", False),
    # The task layer reaches the download library through the QJ API alone.
    ("daz_task", "task_manager/qj_download_lib.h", True),
    ("daz_task", "task_manager/task.h", False),
]

ARGS = None


def finds(compiler, dirs, header):
    with tempfile.TemporaryDirectory(prefix="include-roots-") as scratch:
        run = subprocess.run([compiler, "-E", "-x", "c++", "-std=c++20", "-o", os.devnull, "-"]
                             + ["-I" + d for d in dirs],
                             input='#include "%s"\n' % header, cwd=scratch, text=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        missing = "%s: No such file or directory" % header in run.stderr
        if run.returncode != 0 and not missing:
            raise AssertionError("preprocessing %s failed otherwise:\n%s" % (header, run.stderr))
        return run.returncode == 0


class IncludeRoots(unittest.TestCase):
    def test_each_library_sees_what_it_declares_and_no_more(self):
        with open(ARGS.dirs) as f:
            dirs = {name: [d for d in value.split(";") if d] for name, value in json.load(f).items()}
        for library, header, seen in CASES:
            with self.subTest(library=library, header=header):
                self.assertEqual(finds(ARGS.compiler, dirs[library], header), seen)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--compiler", required=True)
    ap.add_argument("--dirs", required=True)
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
