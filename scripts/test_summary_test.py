#!/usr/bin/env python3
"""The test summary's reading of a crash report: a small C program, built
here with line tables, writes one frame the way the test programs' crash
handler does (module and offset of its own function); the summary names
that function, file and line (addr2line is the oracle's tool too)."""

import importlib.util
import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("test_summary", os.path.join(HERE, "test-summary.py"))
summary = importlib.util.module_from_spec(spec)
spec.loader.exec_module(summary)

PROGRAM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

__attribute__((noinline)) void where_it_crashed(void) {
  Dl_info info;
  void* here = (void*)&where_it_crashed;
  dladdr(here, &info);
  printf("*** Fatal signal 11 (Segmentation fault) in thread 1, test A.B; its stack:\n");
  printf("  #0 0x%lx %s+0x%lx (?)\n", (unsigned long)(uintptr_t)here, info.dli_fname,
         (unsigned long)((uintptr_t)here - (uintptr_t)info.dli_fbase));
  printf("*** End of the stack\n");
}

int main(void) {
  where_it_crashed();
  return 0;
}
"""


class CrashStacksTest(unittest.TestCase):
    def test_a_frame_becomes_its_function_file_and_line(self):
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, "crash.c")
            program = os.path.join(scratch, "crash")
            with open(source, "w") as f:
                f.write(PROGRAM)
            subprocess.run(["cc", "-g", "-O0", "-fPIE", "-pie", "-o", program, source, "-ldl"],
                           check=True)
            output = subprocess.run([program], capture_output=True, text=True, check=True).stdout
            reports = summary.crash_stacks("some test output\n" + output + "more output\n")
            self.assertEqual(len(reports), 1)
            header, frame = reports[0]
            self.assertTrue(header.startswith("*** Fatal signal 11 (Segmentation fault)"))
            self.assertIn("where_it_crashed at ", frame)
            self.assertIn("crash.c:7", frame)
            self.assertIn("(crash+0x", frame)

    def test_output_without_a_report_has_none(self):
        self.assertEqual(summary.crash_stacks("[  FAILED  ] A.B\nExpected equality\n"), [])




class AssertionFailuresTest(unittest.TestCase):
    def test_each_report_is_taken_up_to_its_end(self):
        lines = ["log line",
                 "a_test.cpp:12: Failure",
                 "Value of: ready()",
                 "  Actual: false",
                 "",
                 "more log",
                 "b_test.cpp:40: Failure",
                 "Expected equality of these values:",
                 "[  FAILED  ] A.B (10 ms)"]
        self.assertEqual(summary.assertion_failures(lines),
                         [["a_test.cpp:12: Failure", "Value of: ready()", "  Actual: false"],
                          ["b_test.cpp:40: Failure", "Expected equality of these values:"]])

    def test_long_reports_and_many_reports_are_bounded(self):
        lines = []
        for n in range(summary.FAILURE_BLOCKS + 3):
            lines.append(f"t.cpp:{n}: Failure")
            lines.extend(f"detail {k}" for k in range(summary.FAILURE_LINES * 2))
        blocks = summary.assertion_failures(lines)
        self.assertEqual(len(blocks), summary.FAILURE_BLOCKS)
        self.assertTrue(all(len(b) == summary.FAILURE_LINES for b in blocks))
        self.assertEqual(blocks[-1][0], f"t.cpp:{summary.FAILURE_BLOCKS - 1}: Failure")


if __name__ == "__main__":
    unittest.main()
