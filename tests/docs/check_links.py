#!/usr/bin/env python3
"""Every relative link of the documents in a tree leads to a file of that tree, and every
anchor to a heading of its document.

    check_links.py TREE [DOCUMENT...]

With DOCUMENTs (paths inside TREE), only those are checked; else every .md file of TREE. For a
source tree, name the documents that are installed: their links must hold once installed too,
which the installed trees' own runs check.
"""
import re
import sys
from pathlib import Path

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def anchors(path):
    """The anchors of a Markdown file's headings, as GitHub makes them."""
    found = set()
    in_code = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.lstrip().startswith("```"):
            in_code = not in_code
        elif not in_code and line.startswith("#"):
            title = line.lstrip("#").strip().lower()
            title = re.sub(r"[^\w\- ]", "", title)
            found.add(title.replace(" ", "-"))
    return found


def main():
    tree = Path(sys.argv[1]).resolve()
    documents = [tree / name for name in sys.argv[2:]] or sorted(tree.rglob("*.md"))
    failures = 0
    checked = 0
    for document in documents:
        in_code = False
        for number, line in enumerate(document.read_text(encoding="utf-8").splitlines(), 1):
            if line.lstrip().startswith("```"):
                in_code = not in_code
                continue
            if in_code:
                continue
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # a URL
                checked += 1
                name, _, anchor = target.partition("#")
                path = (document.parent / name).resolve() if name else document
                where = f"{document.relative_to(tree)}:{number}: {target}"
                if not path.is_relative_to(tree) or not path.exists():
                    print(f"FAIL: {where}: no such file in the tree")
                    failures += 1
                elif anchor and path.suffix == ".md" and anchor not in anchors(path):
                    print(f"FAIL: {where}: no heading with that anchor")
                    failures += 1
    print(f"{'FAIL' if failures else 'ok'}: {checked} relative links, {failures} lead nowhere")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
