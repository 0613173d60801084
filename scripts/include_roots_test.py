#!/usr/bin/env python3
"""The build's include roots (cmake/JvModule.cmake) over the real tree: with
a library's include folders, as CMake hands them to its files, a file that
includes a header of the library or of what it links compiles, and one that
includes a header of a library it does not link, of a folder nested in its
own that another library owns, or of the rest of a library of which it uses
a header-only face does not (the header is not found).

Run by CTest with --compiler and --dirs, a JSON file that the build writes
with each library's include folders."""

import argparse
import concurrent.futures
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
    # The player's side: the platform ("platform/..."), the bridge
    # ("bridge/..."), the frameworks and the player's areas (by their
    # folders) show each library its own folder and what it links, never the
    # repository's root. Of the engine the player sees the kit's and the
    # statistics' C API faces alone.
    ("jv_platform", "platform/DefaultsStore.h", True),
    ("jv_platform", "Setting/SettingService.h", False),
    ("jv_platform", "JivPlayer/Setting/SettingService.h", False),
    ("jv_platform", "platform/reactive/Reactive.h", False),
    ("jv_platform", "platform/testing/TestHome.h", False),
    ("jv_platform", "bridge/transport/endpoint.h", False),
    ("jv_platform_testing", "platform/testing/TestHome.h", True),
    ("jv_bridge_transport", "bridge/transport/endpoint.h", True),
    ("jv_bridge_transport", "bridge/Drivespan/Drivespan.h", False),
    ("jv_bridge_transport", "platform/DefaultsStore.h", False),
    ("Drivespan", "bridge/Drivespan/Drivespan.h", True),
    ("Drivespan", "JVPublic/Common.h", True),
    ("Drivespan", "Main/HostBridge.h", False),
    ("JVPublic", "JVPublic/Common.h", True),
    ("JVPublic", "JVPlayerCore/ISO639.h", False),
    ("JVTrack", "qj_stat/qj_stat.h", True),
    ("JVTrack", "qj_stat/statistic_manager.h", False),
    ("JVTrack", "utility/base64.h", False),
    ("JivPlayerSetting", "Setting/SettingService.h", True),
    ("JivPlayerSetting", "JVPlayerCore/ISO639.h", True),
    ("JivPlayerSetting", "Controller/QJMainWindowController.h", False),
    ("JivPlayerSetting", "task_manager/task.h", False),
    ("JivPlayerMain", "Main/AppDelegate.h", True),
    ("JivPlayerMain", "bridge/Drivespan/Drivespan.h", True),
    ("JivPlayerMain", "Corvekit/DAZApi.h", True),
    ("JivPlayerMain", "task_manager/task.h", False),
    ("JivPlayerMain", "daz/dl_downloadlib/task_manager/task.h", False),
    ("JivPlayerMain", "task/daz_task.h", False),
    ("JivPlayerMain", "Controller/QJMainWindowController.h", False),
    # Two libraries of one folder: each shows its own headers.
    ("JivPlayerSubtitle", "Subtitle/SubtitleResponse.h", True),
    ("JivPlayerSubtitle", "Subtitle/SubtitleService.h", True),
    ("subtitle_records", "Subtitle/SubtitleResponse.h", True),
    ("subtitle_records", "Subtitle/SubtitleService.h", False),
    ("JivPlayerScreenShot", "daz/dl_downloadlib/task_manager/task.h", False),
    ("JivPlayerScreenShot", "Controller/QJMainWindowController.h", False),
]

ARGS = None


def compiles(compiler, dirs, header):
    """Whether a file holding only the include compiles; None when it fails
    otherwise than on the header not being found (with the message)."""
    with tempfile.TemporaryDirectory(prefix="include-roots-") as scratch:
        run = subprocess.run([compiler, "-fsyntax-only", "-fPIC", "-x", "c++", "-std=c++20", "-"]
                             + ["-I" + d for d in dirs],
                             input='#include "%s"\n' % header, cwd=scratch, text=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if run.returncode == 0:
            return True, ""
        if "%s: No such file or directory" % header in run.stderr:
            return False, ""
        return None, run.stderr


class IncludeRoots(unittest.TestCase):
    def test_each_library_sees_what_it_declares_and_no_more(self):
        with open(ARGS.dirs) as f:
            dirs = {name: [d for d in value.split(";") if d] for name, value in json.load(f).items()}
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda c: compiles(ARGS.compiler, dirs[c[0]], c[1]), CASES))
        for (library, header, seen), (got, stderr) in zip(CASES, results):
            with self.subTest(library=library, header=header):
                self.assertIsNotNone(got, "compiling %s failed otherwise:\n%s" % (header, stderr))
                self.assertEqual(got, seen)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--compiler", required=True)
    ap.add_argument("--dirs", required=True)
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
