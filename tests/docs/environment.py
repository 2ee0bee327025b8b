#!/usr/bin/env python3
"""The environment the door reads, held to the guide. Usage: environment.py SOURCE-DIR.

platform/env.h names every variable once (kEnv... constants) and platform/env.cpp's table lists
them all; every reader passes one of those constants, never a name of its own; every variable of
the table is read somewhere; and the table in docs/sysop.md's "The command line and the
environment" names exactly the table's variables (COM1 ... standing for the COM family). Each
fact that does not hold is printed with where it is written, and the run fails."""
import os
import re
import sys

# The guides' other facts are checked beside this one, with the same way of reading and saying.
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from facts import fail, problems, read  # noqa: E402

FOLDERS = ("util", "platform", "door", "scores", "league", "game", "watch")


def main(source):
    header = read(source, "platform/env.h")
    constants = dict(re.findall(r'inline constexpr char (kEnv\w+)\[\] = "([^"]+)";', header))
    if not constants:
        fail("platform/env.h", "names no variable (kEnv... constants)")
    body = read(source, "platform/env.cpp")
    table = re.search(r"kEnvironmentNames\[\] = \{(.*?)\};", body, re.S)
    listed = set(re.findall(r"kEnv\w+", table.group(1))) if table else set()
    for constant in sorted(set(constants) - listed):
        fail("platform/env.cpp", f"{constant} is missing from kEnvironmentNames")
    for constant in sorted(listed - set(constants)):
        fail("platform/env.cpp", f"{constant} in kEnvironmentNames is not one of env.h's")

    used = set()
    for folder in FOLDERS:
        for root, _, files in os.walk(os.path.join(source, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                rel = os.path.relpath(os.path.join(root, name), source)
                if rel in ("platform/env.h", "platform/env.cpp"):
                    continue
                text = read(source, rel)
                for number, line in enumerate(text.splitlines(), 1):
                    if re.search(r'\bEnv(Value|IsSet)\(\s*"', line):
                        fail(f"{rel}:{number}", "reads a variable by a name of its own, not env.h's constant")
                    used.update(c for c in re.findall(r"\bkEnv\w+", line) if c in constants)
    for constant in sorted(set(constants) - used):
        fail("platform/env.h", f"{constants[constant]} ({constant}) is in the table but nothing reads it")

    guide = read(source, "docs/sysop.md")
    section = re.search(r"^## The command line and the environment\n(.*?)^## ", guide, re.S | re.M)
    documented = set()
    if section:
        rows = [l for l in section.group(1).splitlines() if l.startswith("| `")]
        for row in rows:
            for name in re.findall(r"`([A-Z][A-Z0-9_]*)`", row.split("|")[1]):
                documented.add("COM" if re.fullmatch(r"COM[0-9]+", name) else name)
    else:
        fail("docs/sysop.md", 'no section "The command line and the environment"')
    read_names = set(constants.values())
    for name in sorted(read_names - documented):
        fail("docs/sysop.md", f"the environment table lacks {name}, which the door reads")
    for name in sorted(documented - read_names):
        fail("docs/sysop.md", f"the environment table names {name}, which the door does not read")

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
