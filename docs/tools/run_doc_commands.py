#!/usr/bin/env python3
"""Runs every command block of the docs that is marked as runnable, as written.

Usage: run_doc_commands.py <source root> <build dir> [files...]

A block is marked by its info string: ```sh runnable. It runs with bash
(-e -u -o pipefail) from the source root, where `build` is the build being
tested (a folder of links to the source root's entries, with `build` linked
to the build dir, stands for it), with a fresh empty HOME, so that
what it makes goes to a folder of its own. Run as root, it runs as the user
nobody, who cannot write the source or the build tree: a command that would
write there fails here as it would for such a user. Files default to
README.md and docs/*.md.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^```sh runnable[ \t]*\n(.*?)^```", re.S | re.M)
NOBODY = 65534


def blocks(path):
    with open(path, encoding="utf-8") as source:
        text = source.read()
    for match in BLOCK.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        yield line, match.group(1)


def as_nobody():
    """The command prefix that drops to nobody, when root runs this and nobody can read the tree."""
    if os.geteuid() != 0:
        return []
    prefix = ["/usr/bin/setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]
    probe = subprocess.run(prefix + ["/usr/bin/test", "-r", os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")])
    if probe.returncode != 0:
        print("nobody cannot read the source tree here: the blocks run as root")
        return []
    return prefix


def run(root, path, line, commands, drop):
    home = tempfile.mkdtemp(prefix="ombrel-doc-")
    try:
        environment = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
        command = ["/bin/bash", "-euo", "pipefail", "-c", commands]
        if drop:
            os.chown(home, NOBODY, NOBODY)
            command = drop + command
        result = subprocess.run(command, cwd=root, env=environment, capture_output=True, text=True, timeout=600)
        where = f"{os.path.basename(path)}:{line}"
        if result.returncode != 0:
            print(f"{where}: the block fails (status {result.returncode}):\n{commands}"
                  f"--- output ---\n{result.stdout}{result.stderr}")
            return False
        print(f"{where}: runs")
        return True
    finally:
        shutil.rmtree(home, ignore_errors=True)


def tree_with_build(root, build):
    """A folder that looks like the source root with `build` being the build dir."""
    tree = tempfile.mkdtemp(prefix="ombrel-doc-tree-")
    os.chmod(tree, 0o755)
    for name in os.listdir(root):
        if name != "build":
            os.symlink(os.path.join(root, name), os.path.join(tree, name))
    os.symlink(build, os.path.join(tree, "build"))
    return tree


def main():
    root = os.path.abspath(sys.argv[1])
    build = os.path.abspath(sys.argv[2])
    files = sys.argv[3:] or [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    tree = tree_with_build(root, build)
    drop = as_nobody()
    ran, failed = 0, 0
    try:
        for path in files:
            for line, commands in blocks(path):
                ran += 1
                failed += 0 if run(tree, path, line, commands, drop) else 1
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    print(f"{ran} runnable blocks, {failed} failed")
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
