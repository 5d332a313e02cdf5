#!/usr/bin/env python3
"""The docs' pictures of the browser client, made by the browser tests.

Usage:
  screenshots.py check <source root>
      Fails unless every picture that README.md and docs/*.md show from
      docs/screenshots/ is committed there and is one that a browser test
      takes (`screenshot('<name>')` in tests/browser/), and every file there is
      shown by the docs: no picture is drawn by hand or left behind.
  screenshots.py refresh <source root> <build dir>
      Runs the browser tests that take the docs' pictures, with their pictures
      going to a folder of their own, and copies the docs' pictures from there
      over docs/screenshots/. The build target `docs_screenshots` runs this.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SHOWN = re.compile(r"!\[[^\]]*\]\((?:docs/)?screenshots/([^)\s]+)\)")
TAKEN = re.compile(r"""screenshot\(\s*f?['"]([^'"{}]+)['"]\s*\)""")


def shown(root):
    """The pictures the docs show, each with the first doc that shows it."""
    names = {}
    for path in [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md"))):
        with open(path, encoding="utf-8") as doc:
            for name in SHOWN.findall(doc.read()):
                names.setdefault(name, os.path.relpath(path, root))
    return names


def takers(root):
    """The picture names the browser tests take, each with the ctest name of its test."""
    names = {}
    for path in sorted(glob.glob(os.path.join(root, "tests", "browser", "test_*.py"))):
        test = "browser_" + os.path.basename(path)[len("test_"):-len(".py")]
        with open(path, encoding="utf-8") as source:
            for name in TAKEN.findall(source.read()):
                names.setdefault(name, test)
    return names


def check(root):
    faults = []
    pictures = shown(root)
    taken = takers(root)
    folder = os.path.join(root, "docs", "screenshots")
    for name, doc in sorted(pictures.items()):
        if name not in taken:
            faults.append(f"{doc} shows screenshots/{name}, which no browser test takes")
        if not os.path.isfile(os.path.join(folder, name)):
            faults.append(f"{doc} shows screenshots/{name}, which is not committed")
    for path in sorted(glob.glob(os.path.join(folder, "*"))):
        if os.path.basename(path) not in pictures:
            faults.append(f"docs/screenshots/{os.path.basename(path)} is shown by no doc")
    for fault in faults:
        print(fault)
    print(f"{len(pictures)} pictures shown, {len(faults)} faults")
    return 1 if faults or not pictures else 0


def refresh(root, build):
    pictures = shown(root)
    taken = takers(root)
    missing = sorted(set(pictures) - set(taken))
    if missing:
        print("no browser test takes: " + ", ".join(missing))
        return 1
    tests = sorted({taken[name] for name in pictures})
    fresh = tempfile.mkdtemp(prefix="ombrel-screenshots-")
    try:
        environment = dict(os.environ, OMBREL_SCREENSHOTS=fresh)
        result = subprocess.run(["ctest", "--output-on-failure", "-R", "^(" + "|".join(tests) + ")$"],
                                cwd=build, env=environment)
        if result.returncode != 0:
            print("a browser test failed: docs/screenshots is left as it was")
            return 1
        for name in sorted(pictures):
            source = os.path.join(fresh, name)
            if not os.path.isfile(source):
                print(f"{taken[name]} took no {name}")
                return 1
        for name in sorted(pictures):
            shutil.copyfile(os.path.join(fresh, name), os.path.join(root, "docs", "screenshots", name))
            print(f"docs/screenshots/{name} from {taken[name]}")
        return 0
    finally:
        shutil.rmtree(fresh, ignore_errors=True)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        return check(os.path.abspath(sys.argv[2]))
    if len(sys.argv) == 4 and sys.argv[1] == "refresh":
        return refresh(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
