#!/usr/bin/env python3
"""Every test the guides name must exist: the names in backticks in the README, the guides under
docs/, the changelog and the manual pages (`Suite.Name`, `Suite.*`, `Prefix/Suite.*/Case`) are
matched against the tests the suite binaries list and the script tests tests/CMakeLists.txt
registers (`add_test(NAME ...)`). Usage: cited_tests.py SOURCE-DIR BINARY...
A name that matches no test is printed with its file and line, and the run fails."""
import fnmatch
import glob
import os
import re
import subprocess
import sys

# A test name: an optional instantiation prefix, a suite in CamelCase, a test or "*", an
# optional parameter or "*". File names such as DOOR.SYS or README.md do not fit.
CITED = re.compile(r"(?<![\w./])((?:[A-Z]\w*/)?[A-Z][a-z]\w*\.(?:\*|[A-Z]\w*)(?:/(?:\*|\w+))?)(?![\w.])")
SPAN = re.compile(r"`([^`\n]+)`")


def listed_tests(binary):
    out = subprocess.run([binary, "--gtest_list_tests"], check=True, capture_output=True, text=True).stdout
    names, suite = [], ""
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            names.append(suite + line.split("#")[0].strip())
    return names


def script_tests(source):
    with open(os.path.join(source, "tests", "CMakeLists.txt"), encoding="utf-8") as f:
        return re.findall(r"add_test\(NAME\s+(\S+)", f.read())


def main():
    source, binaries = sys.argv[1], sys.argv[2:]
    tests = [name for b in binaries for name in listed_tests(b)] + script_tests(source)
    docs = [os.path.join(source, "README.md"), os.path.join(source, "CHANGELOG.md")]
    docs += sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    docs += sorted(glob.glob(os.path.join(source, "dist", "*.6.in")))
    missing, cited = [], 0
    for path in docs:
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                for span in SPAN.findall(line):
                    for name in CITED.findall(span):
                        cited += 1
                        if not any(fnmatch.fnmatchcase(t, name) for t in tests):
                            missing.append(f"{os.path.relpath(path, source)}:{number}: {name}")
    for m in missing:
        print(f"names no test: {m}")
    if missing:
        return 1
    print(f"every test name the docs cite exists ({cited} cited, {len(tests)} tests listed)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
