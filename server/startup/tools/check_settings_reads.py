#!/usr/bin/env python3
"""Fails when the sources read a setting that the settings table lacks.

Usage: check_settings_reads.py <source root> <file of "section<TAB>name" lines>

Every call of a setting reader (the configuration's functions, and the few
wrappers of the hosts and user managers listed below) is found in the sources;
its section and name, written as text or as a constant holding text, must be an
entry of the table. A reader call whose name is not text must be one of the
few that read names chosen by others (the applications' own settings). A new
file that reads the registry directly must be taught here, so that its reads
are checked too.
"""
import os
import re
import sys

DEFAULT = "Apps\\<default>"
ANY_APP = "Apps\\<application>"

# reader: (index of the name, how the section is found)
#   ("arg", i): the text of argument i;  ("app", i): Apps\<argument i>;
#   ("appsub", i, j): Apps\<argument i>\<argument j>;  ("fixed", text).
GENERIC = {
    "OmGetConfigValue": (1, ("arg", 0)),
    "OmGetConfigNumber": (1, ("arg", 0)),
    "OmIsConfigValueSet": (1, ("arg", 0)),
    "OmGetAppConfigValue": (1, ("app", 0)),
    "OmGetAppConfigNumber": (1, ("app", 0)),
    "GetAppValueText": (1, ("app", 0)),
    "GetAppSectionValue": (2, ("appsub", 1, 0)),
}

# Readers of their own, per file: (file, reader) -> (index of the name, section, suffix of the name).
WRAPPERS = {
    ("server/queue/src/EventQueue.cpp", "ReadSetting"): (0, ("fixed", "EventQueue"), ""),
    ("cobol/bridge/host/src/MfAppFactory.cpp", "ReadSetting"): (2, ("app", 1), ""),
    ("server/sessionmanager/src/CreationGate.cpp", "ReadPositive"): (1, ("app", 0), ""),
    ("platform/src/SystemLog.cpp", "GetString"): (0, ("fixed", "Logs"), ""),
    ("platform/src/HostConfiguration.cpp", "Read"): (0, ("fixed", "Java|Cobol"), ""),
    ("platform/src/HostConfiguration.cpp", "readNumber"): (0, ("fixed", "Java"), ""),
    ("platform/src/HostConfiguration.cpp", "ForEachValue"): (0, ("fixed", "JavaApps|CobolApps"), "<n>"),
    ("platform/src/HostConfiguration.cpp", "ReadApplications"): (1, ("fixed", "JavaApps|CobolApps"), "<n>"),
    ("hosts/java/host/src/AppFactory.cpp", "AppsValues"): (0, ("fixed", "JavaApps"), "<n>"),
    ("hosts/java/host/src/UserManager.cpp", "GetValue"): (0, ("fixed", ANY_APP + "\\UserManagerJava"), ""),
    ("usermanagers/db/src/OmDbUserManager.cpp", "required"): (0, ("fixed", ANY_APP + "\\user_db"), ""),
    ("usermanagers/db/src/OmDbUserManager.cpp", "optional"): (0, ("fixed", ANY_APP + "\\user_db"), ""),
    ("usermanagers/db/src/OmDbUserManager.cpp", "ReadString"): (0, ("fixed", ANY_APP + "\\user_db"), ""),
}

# Calls whose name is not text, and why that is right.
FREE_NAMES = {
    ("hosts/java/host/src/Settings.cpp", "GetAppValueText"): "Java applications read their own settings",
    ("hosts/java/host/src/Settings.cpp", "GetAppSectionValue"): "Java user managers read their own settings",
    ("cobol/bridge/usermanager/src/UserManagerPlugin.cpp", "GetAppSectionValue"):
        "COBOL user managers read their own settings",
    ("server/startup/src/StartSettings.cpp", "OmGetConfigNumber"): "reads the entries of the table itself",
    ("server/startup/src/StartSettings.cpp", "OmIsConfigValueSet"): "reads the entries of the table itself",
    ("server/startup/src/StartSettings.cpp", "OmGetConfigValue"): "reads the entries of the table itself",
    ("hosts/framework/app/include/om/HostExports.h", "GetAppValueText"): "C++ applications read their own settings",
    ("server/queue/src/EventQueue.cpp", "OmGetConfigValue"): "inside ReadSetting, whose calls are checked",
    ("cobol/bridge/host/src/MfAppFactory.cpp", "GetAppValueText"): "inside ReadSetting, whose calls are checked",
    ("server/sessionmanager/src/CreationGate.cpp", "OmGetAppConfigNumber"): "inside ReadPositive, whose calls are "
                                                                            "checked",
    ("platform/src/HostConfiguration.cpp", "Read"): "inside readNumber, whose calls are checked",
    ("platform/src/HostConfiguration.cpp", "ForEachValue"): "inside ReadApplications, whose calls are checked",
    ("platform/src/Configuration.cpp", "OmGetConfigValue"): "the configuration itself",
    ("platform/src/Configuration.cpp", "GetAppValue"): "the configuration itself",
    ("platform/src/Configuration.cpp", "GetAppValueText"): "the configuration itself",
    ("platform/src/Configuration.cpp", "OmGetAppConfigValue"): "the configuration itself",
}

# Files that may read the registry without going through the readers above:
# the registry's own layers, and the files whose wrappers are listed above.
DIRECT_READERS = {
    "platform/src/AppSettings.cpp", "platform/src/ConfigKey.cpp", "platform/src/Configuration.cpp",
    "platform/src/RegistryKey.cpp", "platform/src/HostConfiguration.cpp", "platform/src/SystemLog.cpp",
    "platform/include/om/AppSettings.h", "platform/include/om/ConfigKey.h", "platform/include/om/RegistryKey.h",
    "platform/include/om/Configuration.h",
    "hosts/java/host/src/AppFactory.cpp", "hosts/java/host/src/UserManager.cpp",
    "usermanagers/db/src/OmDbUserManager.cpp", "server/startup/src/StartSettings.cpp",
}
# The registry's key class and functions: a file that holds a key can read any
# value of it (QueryValue, ReadString), so each such file is listed above.
DIRECT_READ = re.compile(r"\b(RegQueryValueExA?|RegGetValueA?|RegEnumValueA?|RegOpenKeyExA?|TOmRegistryKey|"
                         r"TOjAppSettings|TOmRegistryConfigSource|ReadData)\b")

SKIPPED_DIRS = {"tests", "bench", "examples", "node_modules", "compat", "fuzz", ".git"}
CONSTANT = re.compile(r'\b(\w+)\s*(?:\[\s*\])?\s*=\s*"((?:[^"\\]|\\.)*)"\s*;')
STRING = re.compile(r'^"((?:[^"\\]|\\.)*)"$')
NOT_A_CALL = re.compile(r"^\s*(?:[A-Za-z_][\w:<>, ]*[\s*&>]+)+(?:[\w]+::)*$")
# Constants are named so (kSection, HostCategory); a lower-case name is a variable.
CONSTANT_NAME = re.compile(r"k[A-Z]\w*|[A-Z]\w*")


def strip_comments(text):
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            out.append("\n" * text.count("\n", i, end))
            i = end + 2 if end >= 0 else n
        else:
            out.append(c)
            i += 1
    return "".join(out)


def arguments(text, start):
    """The top-level arguments of the call whose "(" is at start."""
    args, depth, current, i = [], 0, [], start + 1
    while i < len(text):
        c = text[i]
        if c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            current.append(text[i:j + 1])
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                args.append("".join(current).strip())
                return args
            depth -= 1
        elif c == "," and depth == 0:
            args.append("".join(current).strip())
            current = []
            i += 1
            continue
        current.append(c)
        i += 1
    return args


def text_of(arg, constants):
    arg = arg.strip()
    for suffix in (".c_str()",):
        if arg.endswith(suffix):
            arg = arg[: -len(suffix)]
    match = STRING.match(arg)
    if match:
        return match.group(1).replace("\\\\", "\\")
    name = arg.split("::")[-1]
    if CONSTANT_NAME.fullmatch(name) and name in constants:
        return constants[name]
    return None


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build")]
        for name in files:
            if name.endswith((".cpp", ".h", ".c")):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root).replace(os.sep, "/"), path


def main():
    root, names_file = sys.argv[1], sys.argv[2]
    table = set()
    with open(names_file, encoding="utf-8") as names:
        for line in names:
            section, _, name = line.rstrip("\n").partition("\t")
            table.add((section.lower(), name.lower()))

    files = {}
    constants = {}
    for relative, path in sources(root):
        with open(path, encoding="utf-8", errors="replace") as source:
            files[relative] = strip_comments(source.read())
        for name, value in CONSTANT.findall(files[relative]):
            constants.setdefault(name, value.replace("\\\\", "\\"))

    def in_table(sections, name):
        for section in sections.split("|"):
            candidates = [section]
            if section.lower().startswith("apps\\"):
                # What an application's key holds, every application's key may.
                rest = section.split("\\", 2)
                candidates.append("\\".join([ANY_APP] + rest[2:]))
            if any((c.lower(), name.lower()) in table for c in candidates):
                return True
        return False

    def section_of(spec, args):
        if spec[0] == "fixed":
            return spec[1]
        if spec[0] == "arg":
            return text_of(args[spec[1]], constants) if spec[1] < len(args) else None
        app = text_of(args[spec[1]], constants) if spec[1] < len(args) else None
        section = ANY_APP if app is None else DEFAULT if app == "" else "Apps\\" + app
        if spec[0] == "appsub":
            sub = text_of(args[spec[2]], constants) if spec[2] < len(args) else None
            if sub is None:
                return None
            if sub:
                section += "\\" + sub
        return section

    faults, checked = [], 0
    readers = set(GENERIC) | {reader for _, reader in WRAPPERS}
    call = re.compile(r"(?<![\w])(" + "|".join(sorted(readers)) + r")\s*\(")
    for relative, text in sorted(files.items()):
        if DIRECT_READ.search(text) and relative not in DIRECT_READERS:
            faults.append(f"{relative}: reads the registry directly; teach {os.path.basename(__file__)} its reads")
        for match in call.finditer(text):
            reader = match.group(1)
            rule = WRAPPERS.get((relative, reader))
            if rule is None and reader not in GENERIC:
                continue
            line_start = text.rfind("\n", 0, match.start()) + 1
            before = text[line_start:match.start()]
            if NOT_A_CALL.match(before) and not re.match(r"\s*(return|else|throw|case)\b", before):
                continue  # a definition or declaration
            args = arguments(text, match.end() - 1)
            index, spec, suffix = rule if rule else GENERIC[reader] + ("",)
            line = text.count("\n", 0, match.start()) + 1
            name = text_of(args[index], constants) if index < len(args) else None
            section = section_of(spec, args)
            if name is None or section is None:
                if (relative, reader) not in FREE_NAMES:
                    faults.append(f"{relative}:{line}: {reader}({', '.join(args)}) reads a setting whose name "
                                  "is not text: write it as text or a constant, or say here why it is free")
                continue
            checked += 1
            if not in_table(section, name + suffix):
                faults.append(f"{relative}:{line}: reads {section}\\{name}{suffix}, which the settings table "
                              "(server/startup/include/om/SettingsTable.h) lacks")
    for fault in faults:
        print(fault)
    print(f"{checked} setting reads checked, {len(faults)} faults")
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
