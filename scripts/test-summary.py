#!/usr/bin/env python3
"""Reads what a CTest run wrote (its JUnit file) and the node test runs'
TAP output, prints the reason of every skipped test and the last lines of
every failed one (and, when it died of a fatal signal, the stack it wrote,
with functions, files and lines), and closes with one line that counts
passed, failed and skipped tests apart.

    test-summary.py --junit ctest.xml --tests tests.json [--tap node.tap ...]

tests.json is `ctest --show-only=json-v1` of the same tree: a CTest test may
skip only when it carries the label "may-skip" (it needs more than the
loopback device and its own files: root and network namespaces, a user
without root, a render node). A skip of any other test counts as a failure.
Exits 1 when anything failed, 0 otherwise.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

MAY_SKIP = "may-skip"
FAILURE_TAIL = 30
# A test program's report of a fatal signal (platform/testing/
# FatalSignalReport.cpp): a header line, then a frame a line as
# "#N 0xADDRESS MODULE+0xOFFSET (SYMBOL)".
CRASH_HEADER = re.compile(r"^\*\*\* Fatal signal .*$")
CRASH_FRAME = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+ (\S+)\+0x([0-9a-f]+) \((.*)\)\s*$")
CRASH_END = "*** End of the stack"
# A GoogleTest assertion's report: "FILE:LINE: Failure", then what it
# compared, up to the next blank line or GoogleTest's own "[ ... ]" line.
FAILURE_HEADER = re.compile(r"^\S+:\d+: Failure$")
FAILURE_LINES = 12
FAILURE_BLOCKS = 5


def labels_of(tests_json):
    with open(tests_json, encoding="utf-8") as f:
        doc = json.load(f)
    out = {}
    for t in doc.get("tests", []):
        labels = []
        for p in t.get("properties", []):
            if p.get("name") == "LABELS":
                labels = p.get("value") or []
        out[t["name"]] = labels
    return out


def skip_reason(output):
    """The reason a skipped test gave: GoogleTest's message after its
    "Skipped" line, a unittest "skipped '...'", or the last lines written."""
    lines = [l.rstrip() for l in (output or "").splitlines()]
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines):
            reason = []
            for l in lines[i + 1:]:
                if l.startswith("[  SKIPPED ]") or not l.strip():
                    break
                reason.append(l.strip())
            if reason:
                return " ".join(reason)
    for line in lines:
        m = re.search(r"skipped '(.*)'", line)
        if m:
            return m.group(1)
    tail = [l.strip() for l in lines if l.strip() and not l.startswith("[")]
    return " ".join(tail[-2:]) if tail else "(no reason given)"


def ctest_counts(junit, labels, failures):
    """Counts the CTest results; each failed test's name and output go to
    `failures`."""
    passed = failed = skipped = disabled = 0
    bad_skips = []
    root = ET.parse(junit).getroot()
    for case in root.iter("testcase"):
        name = case.get("name")
        status = case.get("status")
        out = case.findtext("system-out") or ""
        if status == "disabled":
            disabled += 1
        elif status == "run":
            passed += 1
        elif status == "notrun" and case.find("skipped") is not None and \
                re.search(r"SKIP_(REGULAR_EXPRESSION_MATCHED|RETURN_CODE)", case.find("skipped").get("message", "")):
            skipped += 1
            allowed = MAY_SKIP in labels.get(name, [])
            print(f"SKIPPED {name}: {skip_reason(out)}" + ("" if allowed else
                  f"  [counted as failed: a test without the label \"{MAY_SKIP}\" must not skip]"))
            if not allowed:
                bad_skips.append(name)
        else:
            failed += 1
            failures.append((name, out))
    return passed, failed, skipped, disabled, bad_skips


def symbolise(module, offsets):
    """Function and file:line of each offset in module, by addr2line; the
    inlined calls of a frame are joined with " <- "."""
    if not os.path.isfile(module):
        return {}
    try:
        out = subprocess.run(["addr2line", "-C", "-f", "-i", "-a", "-e", module]
                             + ["0x" + o for o in offsets],
                             capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.SubprocessError):
        return {}
    names = {}
    current = None
    lines = out.splitlines()
    i = 0
    while i < len(lines):
        m = re.match(r"^0x0*([0-9a-f]+)$", lines[i])
        if m:
            current = m.group(1)
            names[current] = []
            i += 1
            continue
        if current is not None and i + 1 < len(lines):
            function, place = lines[i], lines[i + 1]
            place = re.sub(r" \(discriminator \d+\)$", "", place)
            names[current].append(f"{function} at {place}")
        i += 2
    return {k: " <- ".join(v) for k, v in names.items()}


def assertion_failures(lines):
    """The assertion reports among `lines`, each as its lines (at most
    FAILURE_LINES of each, the first FAILURE_BLOCKS reports)."""
    blocks = []
    i = 0
    while i < len(lines) and len(blocks) < FAILURE_BLOCKS:
        if not FAILURE_HEADER.match(lines[i]):
            i += 1
            continue
        block = [lines[i]]
        i += 1
        while i < len(lines) and lines[i].strip() and not lines[i].startswith("[") \
                and not FAILURE_HEADER.match(lines[i]):
            if len(block) < FAILURE_LINES:
                block.append(lines[i])
            i += 1
        blocks.append(block)
    return blocks


def crash_stacks(output):
    """The fatal-signal reports in a test's output, each its header and its
    frames symbolised."""
    reports = []
    lines = (output or "").splitlines()
    i = 0
    while i < len(lines):
        if not CRASH_HEADER.match(lines[i].strip()):
            i += 1
            continue
        header = lines[i].strip()
        frames = []
        i += 1
        while i < len(lines) and lines[i].strip() != CRASH_END:
            m = CRASH_FRAME.match(lines[i])
            if m:
                frames.append((int(m.group(1)), m.group(2), m.group(3).lstrip("0") or "0", m.group(4)))
            i += 1
        by_module = {}
        for _, module, offset, _ in frames:
            by_module.setdefault(module, []).append(offset)
        names = {module: symbolise(module, offsets) for module, offsets in by_module.items()}
        out = [header]
        for n, module, offset, symbol in frames:
            where = names.get(module, {}).get(offset) or symbol
            out.append(f"  #{n} {where} ({os.path.basename(module)}+0x{offset})")
        reports.append(out)
    return reports


def tap_counts(path):
    counts = {"pass": 0, "fail": 0, "skipped": 0, "todo": 0, "cancelled": 0}
    reasons = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r"^# (pass|fail|skipped|todo|cancelled) (\d+)\s*$", line)
                if m:
                    counts[m.group(1)] += int(m.group(2))
                m = re.match(r"^\s*ok \d+ - (.*?) # SKIP(.*)$", line)
                if m:
                    reasons.append((m.group(1), m.group(2).strip() or "(no reason given)"))
    except OSError:
        pass
    return counts, reasons


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--junit", required=True)
    ap.add_argument("--tests", required=True)
    ap.add_argument("--tap", action="append", default=[])
    args = ap.parse_args()

    try:
        labels = labels_of(args.tests)
        failures = []
        passed, failed, skipped, disabled, bad = ctest_counts(args.junit, labels, failures)
    except (OSError, ET.ParseError, ValueError) as e:
        print(f"test summary: cannot read the CTest results ({e})")
        return 1
    failed += len(bad)
    # A failed test's output went by in the middle of the run, among the
    # others; its last lines are repeated here, where a cut log still has them.
    for name, out in failures:
        lines = out.rstrip().splitlines()
        # The assertions that failed before the last lines: the test's own
        # output after them (a player's log) would otherwise hide what failed.
        for block in assertion_failures(lines[:-FAILURE_TAIL]):
            print(f"FAILED {name}: " + block[0])
            for line in block[1:]:
                print("  " + line[:400])
        print(f"FAILED {name}, the last {min(len(lines), FAILURE_TAIL)} lines of its output:")
        for line in lines[-FAILURE_TAIL:]:
            print("  " + line[:400])
        # A crash: the stack it wrote, with functions, files and lines.
        for report in crash_stacks(out):
            print(f"CRASHED {name}: " + report[0])
            for line in report[1:]:
                print("  " + line[:400])
    print(f"ctest: {passed} passed, {failed} failed, {skipped} skipped"
          + (f" ({len(bad)} of the skips not allowed)" if bad else "")
          + (f"; {disabled} roles of other tests, not run alone" if disabled else ""))

    for tap in args.tap:
        c, reasons = tap_counts(tap)
        for name, why in reasons:
            print(f"SKIPPED node: {name}: {why}")
        passed += c["pass"]
        failed += c["fail"] + c["cancelled"]
        skipped += c["skipped"]
        print(f"node: {c['pass']} passed, {c['fail'] + c['cancelled']} failed, {c['skipped']} skipped")
    # The closing line: every runner's tests together.
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
