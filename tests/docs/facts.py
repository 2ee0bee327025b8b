#!/usr/bin/env python3
"""The facts in the guides that went stale before, checked against the source tree and the
build. Usage: facts.py SOURCE-DIR BUILD-VERSION. Each fact that does not hold is
printed with where it is written, and the run fails.

- The README opens with the two commands, each alone on an indented line: ./play, then ./check;
  both scripts are there and executable, and CI runs ./check.
- Every `apt-get install` line in the README and the guides names only packages ./check lists,
  so no second package list can drift from the one CI installs.
- The guides give no size of the package or the door in KB, MB or bytes: `make deb` prints them.
- A version written like the build's (3.0.1+git...) has the build's shape, and the newest release
  in the changelog is the build's release.
- The installed files the guide's Install section names are the ones CMakeLists.txt installs
  into share/voltari.
- The failure waits in the guide's table are the sums of the door's own waits."""
import os
import re
import subprocess
import sys

problems = []


def fail(where, text):
    problems.append(f"{where}: {text}")


def read(source, name):
    with open(os.path.join(source, name), encoding="utf-8") as f:
        return f.read()


def check_readme(source):
    lines = read(source, "README.md").splitlines()
    commands = [l.strip() for l in lines if l.startswith("    ") and l.strip()]
    if commands[:2] != ["./play", "./check"]:
        fail("README.md", f"the first two indented commands are {commands[:2]}, not ./play and ./check")
    for script in ("play", "check"):
        if not os.access(os.path.join(source, script), os.X_OK):
            fail(script, "missing or not executable")
    if not re.search(r"^\./check$", read(source, ".ci/run"), re.M):
        fail(".ci/run", "does not run ./check, the README's test command")


# What the guides install that neither building nor testing needs: the sysop's telnet server,
# and git for the clone itself.
OUTSIDE = {"inetutils-telnetd", "git"}


def check_package_lists(source):
    listed = subprocess.run([os.path.join(source, "check"), "--packages", "test", "cluster", "league"], check=True,
                            capture_output=True, text=True).stdout.split()
    listed += OUTSIDE
    for name in ("README.md", "docs/sysop.md", "docs/hacking.md"):
        text = read(source, name).replace("\\\n", " ")
        for number, line in enumerate(text.splitlines(), 1):
            m = re.search(r"apt-get install ((?:[\w.+-]+ ?)+)", line)
            if not m:
                continue
            for pkg in m.group(1).split():
                if pkg.startswith("-") or pkg in ("...", "…"):
                    continue
                if pkg not in listed:
                    fail(f"{name}:{number}", f"installs {pkg}, which ./check does not list")


def check_sizes(source):
    for name in ("README.md", "docs/sysop.md"):
        for number, line in enumerate(read(source, name).splitlines(), 1):
            if re.search(r"(package|door|binary)[^.]{0,60}\b\d[\d,.]*\s*(KB|kB|MB|KiB|MiB|bytes)\b", line):
                fail(f"{name}:{number}", "a size of the package or the door; make deb prints them")


def check_versions(source, build):
    shape = re.compile(r"^\d+\.\d+(\.\d+)?(\+git\d{8}\.\d{6}\.[0-9a-f]{7,})?$")
    if not shape.match(build):
        fail("CMakeLists.txt", f"the build's version {build} has not the release+gitDATE.TIME.HASH shape")
    release = build.split("+")[0]
    heading = re.search(r"^## (\d[^ ]*) \(\d{4}-\d\d-\d\d\)", read(source, "CHANGELOG.md"), re.M)
    if not heading or heading.group(1) != release:
        fail("CHANGELOG.md", f"the newest release is not {release}")
    for name in ("README.md", "docs/sysop.md", "docs/hacking.md"):
        for number, line in enumerate(read(source, name).splitlines(), 1):
            for v in re.findall(r"\b(\d+\.\d+(?:\.\d+)?\+git[\w.]+)", line):
                if not shape.match(v.rstrip(".")):
                    fail(f"{name}:{number}", f"version {v} is not of the build's shape")


def check_installed_files(source):
    cmake = read(source, "CMakeLists.txt")
    installed = set()
    for block in re.findall(r"install\((?:FILES|PROGRAMS)([^)]*)DESTINATION \$\{CMAKE_INSTALL_DATADIR\}/voltari\)",
                            cmake):
        installed |= {os.path.basename(w) for w in block.split()}
    guide = read(source, "docs/sysop.md")
    m = re.search(r"the installation files \(([^)]*)\)", guide)
    if not m:
        fail("docs/sysop.md", "the Install section no longer lists the installation files")
        return
    named = set(re.findall(r"`([^`]+)`", m.group(1)))
    for f in sorted(named - installed):
        fail("docs/sysop.md", f"names {f} among the installed files, which CMakeLists.txt does not install")
    for f in ("start", "start32", "upgrade", "telnet-login", "telnet-login.conf"):
        if f not in installed:
            fail("CMakeLists.txt", f"does not install {f}, which the guide names")
        elif f"`{f}`" not in guide:
            fail("docs/sysop.md", f"never names the installed {f}")


# The door's waits, in ticks of the PC timer (18.2 a second): the bell of a fatal message
# (door/errortrap.cpp, Tone(50, 30)), DoorDelay(3) with it, the closing screen's three
# DoorDelay(1) (door/exit.cpp); DoorDelay rounds seconds * 18 to ticks.
TICK = 1 / 18.2
BELL, PAUSE, DOTS = 30 * TICK, 54 * TICK, 3 * 18 * TICK


def check_waits(source):
    trap = read(source, "door/errortrap.cpp")
    closing = read(source, "door/exit.cpp")
    if "Tone(50, 30);" not in trap or trap.count("DoorDelay(3);") < 2 or closing.count("DoorDelay(1);") != 1:
        fail("door/errortrap.cpp, door/exit.cpp", "the waits changed: update this check and the guide's table")
    expected = {"no `LIB`": BELL, "no `BRISTOK.TXT`": BELL + PAUSE, "a trapped error": PAUSE + DOTS,
                "before the line is open": BELL + PAUSE + DOTS}
    guide = read(source, "docs/sysop.md")
    for row, seconds in expected.items():
        m = re.search(r"^\|[^\n]*" + re.escape(row) + r"[^\n]*?about (\d+\.\d) s", guide, re.M)
        if not m:
            fail("docs/sysop.md", f"the failure waits table has no row for {row}")
        elif abs(float(m.group(1)) - seconds) > 0.06:
            fail("docs/sysop.md", f"{row}: the guide says {m.group(1)} s, the door waits {seconds:.2f} s")


def main():
    source, build = sys.argv[1], sys.argv[2]
    check_readme(source)
    check_package_lists(source)
    check_sizes(source)
    check_versions(source, build)
    check_installed_files(source)
    check_waits(source)
    for p in problems:
        print(f"stale: {p}")
    if problems:
        return 1
    print("the guides' facts hold: the README's commands, the package lists, sizes, versions, "
          "the installed files, the failure waits")
    return 0


if __name__ == "__main__":
    sys.exit(main())
