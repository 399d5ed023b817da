#!/usr/bin/env python3
"""The messages a guide quotes against the program's own texts.

Every message in a guide's message tables (the backticked texts of the first column of a table
headed "Message") and every sentence its prose quotes must be spelled as the program spells it: split at its placeholders (N,
SERIAL, PATH, ..., a number, "..."), each part must be made of the string literals of the
program's sources, joined as the code joins them (a part may begin inside one literal and end
inside another, with whole literals between). A message reworded on one side only fails.

    check_messages.py GUIDE SOURCE_DIR...
"""
import re
import sys
from pathlib import Path

PLACEHOLDERS = (r"\.\.\.|…|\d+|\b(?:N|M|SERIAL|SLOT|PATH|FILE|DIR|NAME|REASON|WHAT|CODE|TEXT|XXXX|"
                r"SECONDS|DATE|COUNT|VERSION|COMMIT)\b")


def literals(paths):
    """Every string literal of the C++ sources (comments and character literals skipped),
    adjacent literals joined as the compiler joins them, split at line ends."""
    found = set()
    token = re.compile(r'''//[^\n]*|/\*.*?\*/|'(?:[^'\\\n]|\\.)*'|"((?:[^"\\\n]|\\.)*)"''', re.S)
    for path in paths:
        code = path.read_text(encoding="utf-8")
        pos, joined = 0, None
        for match in token.finditer(code):
            if match.group(1) is None:
                continue
            text = match.group(1).encode("utf-8").decode("unicode_escape").encode("latin-1")
            text = text.decode("utf-8", "replace")
            if joined is not None and code[pos:match.start()].strip() == "":
                joined += text
            else:
                if joined is not None:
                    found.update(joined.split("\n"))
                joined = text
            pos = match.end()
        if joined is not None:
            found.update(joined.split("\n"))
    return [text for text in found if text]


def messages(guide):
    """(line number, message) for each backticked text in the first column of Message tables,
    and each sentence quoted in the prose ("Not initialised.")."""
    out, in_table, in_code = [], False, False
    for number, line in enumerate(guide.read_text(encoding="utf-8").splitlines(), 1):
        if line.lstrip().startswith("```"):
            in_code = not in_code
            continue
        if in_code:
            continue
        out += [(number, text) for text in re.findall(r'"([A-Z][^"]*\.)"', line)]
        if not line.startswith("|"):
            in_table = False
            continue
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if re.fullmatch(r"Message", cells[0]):
            in_table = True
        elif in_table and not re.fullmatch(r"-+", cells[0]):
            out += [(number, text) for text in re.findall(r"`([^`]+)`", cells[0])]
    return out


def made_of(part, texts):
    """Whether PART is one literal's substring, or a literal's end, whole literals, and a
    literal's beginning, in that order."""
    n = len(part)
    if any(part in text for text in texts):
        return True
    reach = [False] * (n + 1)
    for j in range(1, n):
        reach[j] = any(text.endswith(part[:j]) for text in texts)
    for i in range(1, n):
        if not reach[i]:
            continue
        for text in texts:
            if part.startswith(text, i) and i + len(text) < n:
                reach[i + len(text)] = True
            if i + len(text) >= n and text.startswith(part[i:]):
                return True
    return False


def main():
    guide = Path(sys.argv[1])
    sources = [path for folder in sys.argv[2:] for path in sorted(Path(folder).rglob("*"))
               if path.suffix in (".cpp", ".h")]
    texts = literals(sources)
    quoted = messages(guide)
    if not quoted:
        print(f"FAIL: {guide.name} quotes no messages in a Message table")
        return 1
    failures = 0
    for number, message in quoted:
        parts = [part for part in re.split(PLACEHOLDERS, message) if part.strip(" .,;:()")]
        missing = [part for part in parts if not made_of(part, texts)]
        if missing:
            failures += 1
            print(f"FAIL: {guide.name}:{number}: the program does not write "
                  + ", ".join(f'"{part}"' for part in missing) + f" (of `{message}`)")
        else:
            print(f"ok: {guide.name}:{number}: `{message}`")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
