#!/usr/bin/env python3
"""Every CTest test of the build folder runs in the suite's environment, also under a plain ctest.

Usage: suite-properties.py <ctest> <build folder>

Reads what CTest would run (`ctest --show-only=json-v1`, which lists the GoogleTest programs' tests too) and fails,
naming them, on tests without the suite's log folder (HALVEX_LOG_DIR, <build>/test-logs) or home folder (HOME,
<build>/test-home), the fixture around the suite (FIXTURES_REQUIRED halvex_suite; its own two tests aside), or,
for a GoogleTest program's test, the offscreen platform. A property list that lost its order (a list value handed
on unquoted shifts every name and value after it) shows here as a test without them.
"""
import json
import os
import subprocess
import sys

FIXTURE = "halvex_suite"


def values(test, name):
    for prop in test.get("properties", []):
        if prop["name"] == name:
            value = prop["value"]
            return value if isinstance(value, list) else [value]
    return []


def environment(test, name):
    """What the test's environment sets the variable to: a plain ENVIRONMENT entry or a set: modification."""
    found = None
    for entry in values(test, "ENVIRONMENT"):
        if entry.startswith(name + "="):
            found = entry[len(name) + 1 :]
    for entry in values(test, "ENVIRONMENT_MODIFICATION"):
        if entry.startswith(name + "=set:"):
            found = entry[len(name) + 5 :]
    return found


def faults(test, build):
    found = []
    if environment(test, "HALVEX_LOG_DIR") != os.path.join(build, "test-logs"):
        found.append("HALVEX_LOG_DIR is not the suite's log folder")
    if environment(test, "HOME") != os.path.join(build, "test-home"):
        found.append("HOME is not the suite's home folder")
    own = FIXTURE in values(test, "FIXTURES_SETUP") or FIXTURE in values(test, "FIXTURES_CLEANUP")
    if not own and FIXTURE not in values(test, "FIXTURES_REQUIRED"):
        found.append("not in the fixture " + FIXTURE)
    if any(arg.startswith("--gtest_filter=") for arg in test.get("command", [])):
        if environment(test, "QT_QPA_PLATFORM") != "offscreen":
            found.append("no QT_QPA_PLATFORM=offscreen")
    return found


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print("usage: suite-properties.py <ctest> <build folder>")
        return 0
    ctest, build = sys.argv[1], os.path.realpath(sys.argv[2])
    listing = subprocess.run(
        [ctest, "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=False
    )
    if listing.returncode != 0:
        print("FAILED: ctest --show-only=json-v1: " + listing.stderr[:2000], file=sys.stderr)
        return 1
    tests = json.loads(listing.stdout)["tests"]
    googletest = [t for t in tests if any(a.startswith("--gtest_filter=") for a in t.get("command", []))]
    if not googletest:
        print("FAILED: CTest lists no test of a GoogleTest program", file=sys.stderr)
        return 1
    failures = [(t["name"], f) for t in tests for f in [faults(t, build)] if f]
    for name, found in failures[:40]:
        print("FAILED: %s: %s" % (name, "; ".join(found)), file=sys.stderr)
    if failures:
        print("%d of %d tests lack the suite's environment" % (len(failures), len(tests)), file=sys.stderr)
        return 1
    print("%d tests (%d of GoogleTest programs) run in the suite's environment" % (len(tests), len(googletest)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
