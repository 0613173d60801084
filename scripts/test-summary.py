#!/usr/bin/env python3
"""Reads what a CTest run wrote (its JUnit file) and the node test runs'
TAP output, prints the reason of every skipped test and the last lines of
every failed one, and closes with one line that counts passed, failed and
skipped tests apart.

    test-summary.py --junit ctest.xml --tests tests.json [--tap node.tap ...]

tests.json is `ctest --show-only=json-v1` of the same tree: a CTest test may
skip only when it carries the label "may-skip" (it needs more than the
loopback device and its own files: root and network namespaces, a user
without root, a render node). A skip of any other test counts as a failure.
Exits 1 when anything failed, 0 otherwise.
"""
import argparse
import json
import re
import sys
import xml.etree.ElementTree as ET

MAY_SKIP = "may-skip"
FAILURE_TAIL = 30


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
        print(f"FAILED {name}, the last {min(len(lines), FAILURE_TAIL)} lines of its output:")
        for line in lines[-FAILURE_TAIL:]:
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
