"""Prints the fenced blocks of a Markdown document, one per line: "LINE<TAB>TAG<TAB>TEXT", the
block's lines joined by the unit separator (backslash continuations kept as written), TAG "-"
for an untagged block."""
import sys

lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
block, start, tag = None, 0, ""
for number, line in enumerate(lines, 1):
    if line.startswith("```"):
        if block is None:
            block, start, tag = [], number, line[3:].strip()
        else:
            print(f"{start}\t{tag or '-'}\t" + "\x1f".join(block).replace("\t", " "))
            block = None
    elif block is not None:
        block.append(line)
