#!/usr/bin/env python3
"""The layering check over the real tree: green as it stands, and red for
each of three includes that break the layers, added virtually (an engine
header in a player area, a player header in the platform layer, a higher
engine library's header in angle brackets in a lower one).

Run by CTest with --model-dir (configured here once) and --build-dir (the
build whose archives tell which declared dependencies are used)."""

import argparse
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layering  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KNOWN = os.path.join(ROOT, "scripts", "layering-known.txt")
ARGS = argparse.Namespace()

# (the include added, what the check says of it)
CASES = [
    ('include JivPlayer/Setting/SettingService.cpp "task_manager/task.h"',
     "JivPlayer/Setting/SettingService.cpp:%d: includes daz/dl_downloadlib/task_manager/task.h of "
     "daz_task_manager, which JivPlayerSetting does not declare"),
    ('include platform/DefaultsStore.cpp "Setting/SettingService.h"',
     "platform/DefaultsStore.cpp:%d: includes JivPlayer/Setting/SettingService.h of JivPlayerSetting, "
     "a layer above jv_platform"),
    ("include daz/dl_downloadlib/net_reactor/net_reactor.cpp <data_pipe/data_pipe.h>",
     "daz/dl_downloadlib/net_reactor/net_reactor.cpp:%d: includes daz/dl_downloadlib/data_pipe/data_pipe.h "
     "of daz_data_pipe, a layer above daz_net_reactor"),
]


def run_check(*extra):
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        rc = layering.main(["--root", ROOT, "--model-dir", ARGS.model_dir, "--build-dir", ARGS.build_dir,
                            "--no-configure", "--check", "--check-codes", "--known", KNOWN] + list(extra))
    return rc, err.getvalue()


class LayersOfTheTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        layering.configure_model(ROOT, ARGS.model_dir)

    def test_the_tree_keeps_its_layers(self):
        self.assertEqual(run_check(), (0, ""))

    def test_each_include_across_the_layers_fails_the_check(self):
        for move, said in CASES:
            with self.subTest(move=move):
                f = move.split()[1]
                with open(os.path.join(ROOT, f), encoding="utf-8") as text:
                    line = text.read().count("\n") + 1
                with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as moves:
                    moves.write(move + "\n")
                try:
                    rc, err = run_check("--simulate", moves.name)
                finally:
                    os.unlink(moves.name)
                self.assertEqual(rc, 1)
                self.assertIn(said % line, err)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--model-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    ARGS, rest = parser.parse_known_args(namespace=ARGS)
    unittest.main(argv=[sys.argv[0]] + rest)
