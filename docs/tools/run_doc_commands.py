#!/usr/bin/env python3
"""Runs every command block of the docs that is marked as runnable, as written.

Usage: run_doc_commands.py <source root> <build dir> [files...]

Every shell block of the docs is fenced as ```sh runnable, so that a reader
knows it is meant to be run as it stands, optionally followed by who runs it:

  ```sh runnable              run here, as a user who owns nothing of the tree
  ```sh runnable as=owner     run by the checkout's owner: it builds into the
                              checkout or lays out build-run/run (sudo for
                              packages); not run here
  ```sh runnable as=root      needs root (system folders, the service manager);
                              not run here
  ```sh runnable as=postgres  run by a database superuser; not run here (the
                              test that runs the guide's database example does)

A shell block without `runnable` fails the check, so no command goes unmarked.

The blocks of one file run in order, as a reader follows a guide: each with
bash (-e -u -o pipefail) from the source root (a block that works elsewhere
says so with its own cd), with one fresh empty HOME for the file, and with the
variables the guides ask their reader to set: OMBREL_BUILD, the build, and
OMBREL_RUN, a server folder of the file's own (Apps/, Java/,
ProcessAppsDebug/, logs/) inside HOME. The source root is a folder of links
to the source root's entries, with `build` and `build-run` linked to the build
dir (`scripts/run`'s build-run/installed is then the build's). Run as root,
the blocks run as the user nobody, who cannot write the source or the build
tree: a command that would write there fails here as it would for such a
user. Files default to README.md and docs/*.md.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

# A fence may be indented (inside a list item); its lines lose that indentation.
FENCE = re.compile(r"^( {0,3})```(\S*)([^\n]*)\n(.*?)^ {0,3}```", re.S | re.M)
SHELLS = {"sh", "bash", "shell", "console"}
WHO = {"owner", "root", "postgres"}
NOBODY = 65534


def blocks(path):
    """(line, words of the info string, commands) of each shell block."""
    with open(path, encoding="utf-8") as source:
        text = source.read()
    for match in FENCE.finditer(text):
        indent, language, info, body = match.groups()
        if language in SHELLS:
            line = text.count("\n", 0, match.start()) + 1
            commands = "".join(row[len(indent):] if row.startswith(indent) else row
                               for row in body.splitlines(keepends=True))
            yield line, info.split(), commands


def who_runs(words):
    """None for a block run here; the runner's name otherwise; raises on a bad mark."""
    if "runnable" not in words:
        raise ValueError("a shell block not marked runnable (```sh runnable, with as=owner, as=root or as=postgres "
                         "when another user runs it)")
    who = [word[3:] for word in words if word.startswith("as=")]
    unknown = [word for word in words if word != "runnable" and not word.startswith("as=")]
    if unknown or len(who) > 1 or (who and who[0] not in WHO):
        raise ValueError(f"an unknown mark: {' '.join(words)}")
    return who[0] if who else None


def as_nobody(root):
    """The command prefix that drops to nobody, when root runs this and nobody can read the tree."""
    if os.geteuid() != 0:
        return []
    prefix = ["/usr/bin/setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]
    probe = subprocess.run(prefix + ["/usr/bin/test", "-r", os.path.join(root, "CMakeLists.txt")])
    if probe.returncode != 0:
        print("nobody cannot read the source tree here: the blocks run as root")
        return []
    return prefix


class Reader:
    """One reader following one file: its HOME and its server folder."""

    def __init__(self, tree, build, drop):
        self.home = tempfile.mkdtemp(prefix="ombrel-doc-")
        self.run_folder = os.path.join(self.home, "run")
        for folder in ("Apps", "Java", "ProcessAppsDebug", "logs"):
            os.makedirs(os.path.join(self.run_folder, folder))
        self.tree = tree
        self.build = os.path.join(tree, "build")
        self.drop = drop
        if drop:
            for folder, _, files in os.walk(self.home):
                for name in [folder] + [os.path.join(folder, file) for file in files]:
                    os.chown(name, NOBODY, NOBODY)

    def run(self, commands):
        environment = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                       "OMBREL_BUILD": self.build, "OMBREL_RUN": self.run_folder}
        if sanitized_by_address(self.build):
            # A Java virtual machine in a server built with AddressSanitizer
            # needs its own signals and keeps memory to the end of the process,
            # as the Java host's tests set it.
            environment["ASAN_OPTIONS"] = "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"
        command = self.drop + ["/bin/bash", "-euo", "pipefail", "-c", commands]
        return subprocess.run(command, cwd=self.tree, env=environment, capture_output=True, text=True, timeout=900)

    def close(self):
        shutil.rmtree(self.home, ignore_errors=True)


def sanitized_by_address(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            return any(line.strip() == "CMAKE_BUILD_TYPE:STRING=Asan" for line in cache)
    except OSError:
        return False


def tree_with_build(root, build):
    """A folder that looks like the source root with `build` and `build-run` being the build dir."""
    tree = tempfile.mkdtemp(prefix="ombrel-doc-tree-")
    os.chmod(tree, 0o755)
    for name in os.listdir(root):
        if name not in ("build", "build-run"):
            os.symlink(os.path.join(root, name), os.path.join(tree, name))
    os.symlink(build, os.path.join(tree, "build"))
    os.symlink(build, os.path.join(tree, "build-run"))
    return tree


def main():
    root = os.path.abspath(sys.argv[1])
    build = os.path.abspath(sys.argv[2])
    files = sys.argv[3:] or [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    tree = tree_with_build(root, build)
    drop = as_nobody(root)
    ran, failed, others = 0, 0, 0
    try:
        for path in files:
            reader = None
            try:
                for line, words, commands in blocks(path):
                    where = f"{os.path.relpath(path, root)}:{line}"
                    try:
                        who = who_runs(words)
                    except ValueError as error:
                        print(f"{where}: {error}")
                        failed += 1
                        continue
                    if who:
                        print(f"{where}: run by {who}, not here")
                        others += 1
                        continue
                    reader = reader or Reader(tree, build, drop)
                    ran += 1
                    result = reader.run(commands)
                    if result.returncode != 0:
                        failed += 1
                        print(f"{where}: the block fails (status {result.returncode}):\n{commands}"
                              f"--- output ---\n{result.stdout}{result.stderr}")
                    else:
                        print(f"{where}: runs")
            finally:
                if reader:
                    reader.close()
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    print(f"{ran} runnable blocks run, {others} left to the users they name, {failed} failed")
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
