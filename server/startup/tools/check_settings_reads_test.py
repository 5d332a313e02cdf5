#!/usr/bin/env python3
"""check_settings_reads.py on small trees: a host's or user manager's read that
the table lacks fails it, in each way a plug-in may read a setting, and a read
that the table has passes."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_settings_reads.py")
TABLE = "Apps\\process_host\tPort\nApps\\<application>\\user_db\tTimeoutSeconds\nNetwork\tPort\n"

# (what the case shows, file, source, the fault it must report or None)
CASES = [
    ("a host's read of a setting the table has",
     "hosts/sample/src/Host.cpp", 'auto p = OmGetAppConfigValue("process_host", "Port", "-1");', None),
    ("a host's read of a setting the table lacks",
     "hosts/sample/src/Host.cpp", 'auto p = OmGetAppConfigValue("process_host", "Timeout", "5");',
     "reads Apps\\process_host\\Timeout, which the settings table"),
    ("a name held in a constant",
     "hosts/sample/src/Host.cpp", 'const char kName[] = "Retries";\nauto r = OmGetConfigValue("Network", kName, "");',
     "reads Network\\Retries, which the settings table"),
    ("a name that is not text",
     "hosts/sample/src/Host.cpp", 'auto v = OmGetConfigValue("Network", name, "");', "is not text"),
    ("a user manager that reads through a registry key of its own",
     "usermanagers/other/src/Manager.cpp",
     'TOmRegistryKey key(TOmRegistryKey::OpenKey(HKEY_LOCAL_MACHINE, path));\nkey.ReadString("Secret", out);',
     "reads the registry directly"),
    ("a host that reads the registry's values itself",
     "hosts/sample/src/Host.cpp", 'RegQueryValueExA(key, "Depth", nullptr, &type, data, &size);',
     "reads the registry directly"),
]


def run(relative, source):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path))
        with open(path, "w", encoding="utf-8") as file:
            # One read the table has, so that an empty scan never passes.
            file.write('auto port = OmGetConfigValue("Network", "Port", "8194");\n' + source + "\n")
        names = os.path.join(root, "names.txt")
        with open(names, "w", encoding="utf-8") as file:
            file.write(TABLE)
        return subprocess.run([sys.executable, CHECK, root, names], capture_output=True, text=True)


def main():
    failed = 0
    for what, relative, source, fault in CASES:
        result = run(relative, source)
        passed = result.returncode == 0 if fault is None else result.returncode != 0 and fault in result.stdout
        if not passed:
            failed += 1
            print(f"{what}: status {result.returncode}, expected {fault or 'a pass'}:\n{result.stdout}{result.stderr}")
        else:
            print(f"{what}: as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
