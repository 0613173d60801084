#!/usr/bin/env python3
"""The code order's reading of callgrind records: a small library built here
with three functions, and records (callgrind's plain and compressed forms)
in which two of them and functions of other objects ran; the list names the
two, in the library's order, once each, a function under all its names, the
function of a thunk that ran, and the functions of a list of names given
beside the records."""

import importlib.util
import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("code_order", os.path.join(HERE, "code-order.py"))
code_order = importlib.util.module_from_spec(spec)
spec.loader.exec_module(code_order)

LIBRARY = r"""
int first_called(int x) { return x * 3; }
int never_called(int x) { return x + 7; }
int last_called(int x) { return x ? last_called(x - 1) + 1 : 0; }
int other_name(int x) __attribute__((alias("never_called")));
int method(int x) __asm__("_ZN1A6methodEv");
int method(int x) { return x - 1; }
int method_thunk(int x) __asm__("_ZThn8_N1A6methodEv");
int method_thunk(int x) { return method(x) + 8; }
"""


class CodeOrderTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        source = os.path.join(self.folder.name, "lib.c")
        with open(source, "w") as text:
            text.write(LIBRARY)
        self.library = os.path.join(self.folder.name, "libsmall.so")
        subprocess.run(["cc", "-O1", "-fPIC", "-shared", "-ffunction-sections", "-o",
                        self.library, source], check=True)

    def tearDown(self):
        self.folder.cleanup()

    def record(self, name, text):
        return self.write(name, "# callgrind format\nversion: 1\n" + text)

    def write(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w") as out:
            out.write(text)
        return path

    def listed(self, *records):
        # Without the compiler's local names of the recursive function (its
        # calls to itself do not go through the exported name).
        return [n for n in code_order.ordered(self.library, records) if ".localalias" not in n]

    def test_the_functions_that_ran_in_the_library_in_its_order(self):
        other = "/usr/lib/libother.so"
        cases = {
            # Plain names; a recursion's level mark; a callee of another
            # object named in a call line only.
            "plain": f"""ob={other}
fn=never_called
0 5
ob={self.library}
fn=last_called'2
0 4
fn=first_called
0 3
cob={other}
cfn=other_function
calls=1 0
0 9
""",
            # Compressed names: an object and a function named once with a
            # number (a function first in a call line), then by number alone.
            "compressed": f"""ob=(1) {self.library}
fn=(1) first_called
0 3
cob=(2) {other}
cfn=(2) other_function
calls=1 0
0 4
cob=(1)
cfn=(3) last_called
calls=1 0
0 1
ob=(2)
fn=(2)
0 2
ob=(1)
fn=(3)
0 1
""",
        }
        symbols = code_order.code_symbols(self.library)
        expected = sorted(["first_called", "last_called"], key=lambda n: symbols[n])
        for name, text in cases.items():
            with self.subTest(name):
                self.assertEqual(self.listed(self.record(name, text)), expected)

    def test_a_function_is_listed_under_each_of_its_names(self):
        # A constructor's two names share their code, and its section is
        # named after one of them: the record may name the other.
        record = self.record("alias", f"ob={self.library}\nfn=other_name\n0 1\n")
        self.assertEqual(sorted(self.listed(record)), ["never_called", "other_name"])

    def test_a_thunk_brings_its_function(self):
        # A thunk lies in its function's section.
        record = self.record("thunk", f"ob={self.library}\nfn=_ZThn8_N1A6methodEv\n0 1\n")
        self.assertEqual(sorted(self.listed(record)), ["_ZN1A6methodEv", "_ZThn8_N1A6methodEv"])

    def test_records_together_name_each_function_once(self):
        one = self.record("one", f"ob={self.library}\nfn=first_called\n0 1\n")
        two = self.record("two", f"ob={self.library}\nfn=first_called\n0 1\nfn=last_called\n0 1\n")
        self.assertEqual(sorted(self.listed(one, two)), ["first_called", "last_called"])

    def test_a_list_of_names_adds_its_functions(self):
        # Names seen otherwise (page faults of a run at full speed), with a
        # comment and a name the library does not have.
        record = self.record("one", f"ob={self.library}\nfn=first_called\n0 1\n")
        names = self.write("names", "# seen running\nlast_called\nnot_in_the_library\n")
        self.assertEqual(sorted(self.listed(record, names)), ["first_called", "last_called"])


if __name__ == "__main__":
    unittest.main()
