#!/usr/bin/env python3
"""The libraries that share a folder (platform/ and door/) refuse an include the guide's table
does not allow, and the table says what the build allows.

  library_guard.py SOURCE-DIR BUILD-DIR CXX

For each library declared with voltari_part in CMakeLists.txt, the libraries it may use are its
USES and theirs, down to util. A one-line file that includes a header of another library of the
same folder is compiled (syntax only) with the include roots that library's own files get: it
must build when the other library is one it may use, and fail when it is not. The guide's
source-tree table (docs/hacking.md) must name the same libraries in its "What it may use" column.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

PART = re.compile(r"voltari_part\((\w+)\s+FOLDER\s+(\w+)(.*?)\)", re.S)


def words_after(body, key):
    m = re.search(key + r"\s+([^A-Z]*?)(?=\s+[A-Z]+\s|\s*$)", body, re.S)
    return m.group(1).split() if m else []


def parts(source):
    with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    found = {}
    for target, folder, body in PART.findall(text):
        found[target] = {
            "folder": folder,
            "modules": words_after(body, "MODULES"),
            "uses": words_after(body, "USES"),
        }
    return found


def closure(target, declared):
    """The libraries `target` may use: its USES and theirs. voltari_platform stands for all of
    platform's libraries, voltari_util for util."""
    seen, todo = set(), list(declared[target]["uses"])
    while todo:
        t = todo.pop()
        if t in seen:
            continue
        seen.add(t)
        if t == "voltari_platform":
            todo += [p for p, d in declared.items() if d["folder"] == "platform"]
        elif t in declared:
            todo += declared[t]["uses"]
    seen.discard("voltari_platform")
    return seen


def roots(build, target, declared):
    out = [os.path.join(build, "layers", target), os.path.join(build, "layers", target + "-own")]
    for t in closure(target, declared):
        out.append(os.path.join(build, "layers", t if t in declared else t.replace("voltari_", "")))
    return out


def builds(cxx, include, dirs, scratch, n):
    probe = os.path.join(scratch, "probe%d.cpp" % n)
    with open(probe, "w", encoding="utf-8") as f:
        f.write('#include "%s"\n' % include)
    args = [cxx, "-std=c++20", "-fsyntax-only", probe] + ["-I" + d for d in dirs]
    return subprocess.run(args, capture_output=True).returncode == 0


def guide_table(source):
    """{library: set of what it may use, as the guide's words}"""
    rows = {}
    with open(os.path.join(source, "docs", "hacking.md"), encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) == 4 and cells[0].startswith("`voltari_"):
                rows[cells[0].strip("`")] = {w.strip() for w in cells[3].split(",") if w.strip()}
    return rows


def guide_word(target):
    """voltari_platform_text -> "platform text", voltari_util -> "util"."""
    return target.replace("voltari_", "").replace("_", " ")


def main():
    source, build, cxx = sys.argv[1:4]
    declared = parts(source)
    faults = []
    table = guide_table(source)
    for target in sorted(declared):
        allowed = closure(target, declared)
        words = {guide_word(t) for t in allowed}
        # The door's libraries use platform/ as one: the guide says "platform" for its five.
        if declared[target]["folder"] == "door":
            words = {w for w in words if not w.startswith("platform ")} | {"platform"}
        if table.get(target) != words:
            faults.append("the guide says %s may use %s; the build lets it use %s"
                          % (target, ", ".join(sorted(table.get(target, []))) or "nothing", ", ".join(sorted(words))))
    # Every header of every other library of the same folder, from each library.
    probes = []
    for target in sorted(declared):
        for other in sorted(declared):
            if other != target and declared[other]["folder"] == declared[target]["folder"]:
                for module in declared[other]["modules"]:
                    probes.append((target, other, "%s/%s.h" % (declared[other]["folder"], module)))
    with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = pool.map(lambda ip: builds(cxx, ip[1][2], roots(build, ip[1][0], declared), scratch, ip[0]),
                           enumerate(probes))
        for (target, other, header), ok in zip(probes, results):
            if ok != (other in closure(target, declared)):
                faults.append("%s %s include %s (of %s)" % (target, "can" if ok else "cannot", header, other))
    for f in faults:
        print(f)
    if faults:
        return 1
    print("every library of platform/ and door/ includes only what the guide's table allows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
