#!/usr/bin/env python3
"""Fails when a token of the protocol's token table is not described in the
protocol reference: check_protocol_tokens.py <ProtocolTokens.h> <protocol.md>

A token counts as described when the reference names it in backticks, alone
(`PT`) or opening a line form (`PT:<milliseconds>`, `A|window|...`).
"""
import re
import sys


def main():
    header, reference = sys.argv[1], sys.argv[2]
    with open(header, encoding="utf-8") as source:
        text = source.read()
    table = re.search(r"kAll\s*=\s*\{(.*?)\};", text, re.S)
    tokens = re.findall(r'"([^"]+)"', table.group(1)) if table else []
    if len(tokens) < 40:
        print(f"{header}: the token table was not found")
        return 1
    with open(reference, encoding="utf-8") as source:
        doc = source.read()
    doc = re.sub(r"^```.*?^```", "", doc, flags=re.S | re.M)  # examples name tokens without describing them
    named = set()
    for code in re.findall(r"`([^`]+)`", doc):
        named.add(re.split(r"[:|\\\s]", code, maxsplit=1)[0])
    missing = [token for token in tokens if token not in named]
    for token in missing:
        print(f"{reference}: the token {token} of the protocol's token table is not described")
    print(f"{len(tokens)} tokens, {len(missing)} not described")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
