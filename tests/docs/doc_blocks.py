"""Prints the fenced blocks of a Markdown document, one per line: "LINE<TAB>TAG<TAB>TEXT", the
block's lines joined by the unit separator (backslash continuations kept as written), TAG "-"
for an untagged block."""
import sys


def blocks(path, indented=False):
    """(line, tag, lines) of each fenced block; indented ones too (their indentation removed)
    when asked."""
    found = []
    block, start, tag, indent = None, 0, "", 0
    for number, line in enumerate(open(path, encoding="utf-8").read().splitlines(), 1):
        text = line.lstrip(" ") if indented else line
        if text.startswith("```") and (block is None or len(line) - len(text) == indent):
            if block is None:
                block, start, tag, indent = [], number, text[3:].strip(), len(line) - len(text)
            else:
                found.append((start, tag, block))
                block = None
        elif block is not None:
            block.append(line[indent:] if line[:indent].strip() == "" else line)
    return found


if __name__ == "__main__":
    for start, tag, lines in blocks(sys.argv[1]):
        print(f"{start}\t{tag or '-'}\t" + "\x1f".join(lines).replace("\t", " "))
