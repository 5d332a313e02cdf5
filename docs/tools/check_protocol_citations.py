#!/usr/bin/env python3
"""Fails when the browser page cites a part of the protocol reference that is not there.

Usage: check_protocol_citations.py <docs/protocol.md> <web/page/*.js>...

The page's handlers of the server's lines each cite the part of
docs/protocol.md that describes their lines (`// docs/protocol.md#<anchor>`);
every anchor cited must be one of protocol.md's headings, as a repository
browser makes anchors of them, and the page must cite at least one.
"""
import re
import sys

CITATION = re.compile(r"docs/protocol\.md#([\w-]+)")


def anchor(heading):
    """A heading's anchor: lower case, punctuation dropped, blanks as hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def main():
    with open(sys.argv[1], encoding="utf-8") as reference:
        anchors = {anchor(line.lstrip("#")) for line in reference if re.match(r"#{1,6} ", line)}
    faults, cited = [], 0
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as source:
            for number, line in enumerate(source, 1):
                for name in CITATION.findall(line):
                    cited += 1
                    if name not in anchors:
                        faults.append(f"{path}:{number}: docs/protocol.md has no part #{name}")
    for fault in faults:
        print(fault)
    print(f"{cited} citations, {len(faults)} faults")
    return 1 if faults or cited == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
