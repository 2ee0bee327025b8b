#!/usr/bin/env python3
"""Finds every include ring among the modules of the source folders.

A module is a folder and a file name without its extension: door/output.h and door/output.cpp
are the module door/output. Module A uses module B when one of A's files includes one of B's
headers. A ring is a set of modules each of which reaches every other through such uses; a ring
means none of its modules can be read, tested or moved without the others. The one ring allowed
is door's core (door/exit.h says why output, the time check and the exit must call each other).

  include_rings.py ROOT               exit 1 and name each ring found, else exit 0
  include_rings.py --self-test ROOT   check that an include closing a ring is caught
"""
import os
import re
import shutil
import sys
import tempfile

SOURCE_FOLDERS = ["util", "platform", "door", "scores", "league", "game", "watch"]
ALLOWED_RING = {"door/exit", "door/output", "door/timekeep"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def modules_and_uses(root):
    """Returns {module: set of modules it uses} for every module of the source folders."""
    uses = {}
    for folder in SOURCE_FOLDERS:
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            base, ext = os.path.splitext(name)
            if ext not in (".h", ".cpp"):
                continue
            module = folder + "/" + base
            used = uses.setdefault(module, set())
            with open(os.path.join(path, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = os.path.splitext(m.group(1))[0]
                    if "/" not in target:
                        target = folder + "/" + target
                    if target != module:
                        used.add(target)
    return {m: {u for u in used if u in uses} for m, used in uses.items()}


def rings(uses):
    """The strongly connected sets of more than one module (Tarjan's algorithm, no recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(uses):
        if start in index:
            continue
        work = [(start, iter(sorted(uses[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(uses[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                ring = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    ring.add(member)
                    if member == node:
                        break
                if len(ring) > 1:
                    found.append(ring)
    return found


def forbidden_rings(root):
    return [r for r in rings(modules_and_uses(root)) if not r <= ALLOWED_RING]


def check(root):
    bad = forbidden_rings(root)
    for ring in bad:
        print("include ring: " + " <-> ".join(sorted(ring)))
    if bad:
        print("Break each ring: move what the modules share below them (docs/hacking.md, The source tree).")
        return 1
    print("no include ring but the door core")
    return 0


def self_test(root):
    """Copies the source folders, adds an include that turns one use into a ring, and expects
    the check to name that ring; then the same with a module joining the door core's ring."""
    uses = modules_and_uses(root)
    edge = next(((a, b) for a in sorted(uses) for b in sorted(uses[a])
                 if a not in ALLOWED_RING and b not in ALLOWED_RING), None)
    if edge is None:
        print("no use between two modules outside the door core to turn into a ring")
        return 1
    cases = [edge, ("door/output", "door/session")]
    with tempfile.TemporaryDirectory() as scratch:
        for user, used in cases:
            copy = os.path.join(scratch, "tree")
            shutil.rmtree(copy, ignore_errors=True)
            for folder in SOURCE_FOLDERS:
                if os.path.isdir(os.path.join(root, folder)):
                    shutil.copytree(os.path.join(root, folder), os.path.join(copy, folder))
            if forbidden_rings(copy):
                print("the tree has a ring already; run the check first")
                return 1
            # The used module now includes its user back.
            target = os.path.join(copy, used + (".cpp" if os.path.exists(os.path.join(copy, used + ".cpp")) else ".h"))
            with open(target, "a", encoding="utf-8") as f:
                f.write('\n#include "%s.h"\n' % user)
            found = forbidden_rings(copy)
            if not any({user, used} <= ring for ring in found):
                print("an include of %s.h from %s closes a ring the check did not see" % (user, used))
                return 1
            print("caught: %s -> %s" % (used, user))
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--self-test":
        sys.exit(self_test(sys.argv[2]))
    if len(sys.argv) == 2:
        sys.exit(check(sys.argv[1]))
    print(__doc__)
    sys.exit(2)
