#!/usr/bin/env python3
"""Prints the one ```sh block of a Markdown document that holds TEXT, a command a line (a line
ending in a backslash joined with the next, as the shell reads it). Exits 1 unless exactly one
sh block holds TEXT, so a test cannot silently run nothing when the document changes.

    doc_block.py DOCUMENT TEXT
"""
import sys


def sh_blocks(path):
    block, tag = None, ""
    for line in open(path, encoding="utf-8").read().splitlines():
        if line.startswith("```"):
            if block is None:
                block, tag = [], line[3:].strip()
            else:
                if tag == "sh":
                    yield block
                block = None
        elif block is not None:
            if block and block[-1].endswith("\\"):
                block[-1] = block[-1][:-1].rstrip() + " " + line.strip()
            else:
                block.append(line)


def main():
    path, text = sys.argv[1], sys.argv[2]
    found = [block for block in sh_blocks(path) if any(text in line for line in block)]
    if len(found) != 1:
        sys.exit(f"{path}: {len(found)} sh blocks hold {text!r}, not one")
    print("\n".join(found[0]))


if __name__ == "__main__":
    main()
