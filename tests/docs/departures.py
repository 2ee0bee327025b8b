#!/usr/bin/env python3
"""Every difference from the DOS door that the changelog lists is in the guide: each bullet of a
"### Where the door differs from the DOS door" list in CHANGELOG.md starts with a name in bold,
and a bullet of docs/sysop.md's section "## Where the door differs from the DOS door" must start
with the same name. Usage: departures.py SOURCE-DIR. A name the guide lacks is printed with its
changelog line, and the run fails."""
import os
import re
import sys

HEADING = "Where the door differs from the DOS door"
# A bullet's name: the bold text it starts with.
NAMED = re.compile(r"^- \*\*(.+?)\*\*")


def bullet_names(lines, heading_mark):
    """The names of the bullets under every heading `heading_mark` + HEADING, with line numbers,
    up to the next heading of that level or above."""
    names, inside = [], False
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            level = len(line) - len(line.lstrip("#"))
            if line.rstrip() == heading_mark + " " + HEADING:
                inside = True
                continue
            if level <= len(heading_mark):
                inside = False
        if inside:
            m = NAMED.match(line)
            if m:
                names.append((number, m.group(1)))
    return names


def main():
    source = sys.argv[1]
    with open(os.path.join(source, "CHANGELOG.md"), encoding="utf-8") as f:
        listed = bullet_names(f.read().splitlines(), "###")
    with open(os.path.join(source, "docs", "sysop.md"), encoding="utf-8") as f:
        guide = {name for _, name in bullet_names(f.read().splitlines(), "##")}
    if not listed:
        print("CHANGELOG.md lists no differences under '### " + HEADING + "'")
        return 1
    missing = [(n, name) for n, name in listed if name not in guide]
    for n, name in missing:
        print(f"CHANGELOG.md:{n}: not a bullet of docs/sysop.md's '{HEADING}': {name}")
    if missing:
        return 1
    print(f"every difference the changelog lists is in the guide ({len(listed)} listed)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
