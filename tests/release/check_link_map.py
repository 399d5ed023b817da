#!/usr/bin/env python3
"""Checks what the bill of materials says is inside each Windows binary against the linker's map
of that binary: every input section lld placed is attributed, by its object file, to the
project's own sources, the mingw-w64 start-up objects, a member of one of the runtime's static
libraries (named part=ARCHIVE), or an import stub of a system DLL; the parts found must be the
bill's parts of that binary, no more and no fewer.

    check_link_map.py SBOM MAP_DIR LLVM_AR PART=ARCHIVE...
"""
import json
import os
import re
import subprocess
import sys

OWN = "PelloxAssistDll"
# Header-only libraries: compiled into the project's own objects, invisible in a map.
HEADER_ONLY = {"CLI11", "nlohmann-json"}
START_UP = "mingw-w64 start-up code"
START_UP_OBJECTS = {"crt2.o", "dllcrt2.o", "crtbegin.o", "crtend.o"}
# libmingwex's members built from gdtoa's sources.
GDTOA = {"arithchk", "dmisc", "dtoa", "g__fmt", "g_dfmt", "g_ffmt", "g_xfmt", "gdtoa", "gethex",
         "gmisc", "hd_init", "hexnan", "misc", "qnan", "smisc", "strtodg", "strtodnrp", "strtof",
         "strtopx", "sum", "ulp"}
# An import library's stubs: the DLL's head and tail objects and one object per imported name.
IMPORT_STUB = re.compile(r"^lib\w+?(s\d+|_defs\d+|h|t|_defh|_deft)\.o$")
# An input section line of lld's map: address, size, alignment, then (no output section) the
# input "FILE:(SECTION)".
INPUT = re.compile(r"^[0-9a-f]+ [0-9a-f]+ +\d+ {9}(\S+):\(")


def members(llvm_ar, archive):
    out = subprocess.run([llvm_ar, "t", archive], check=True, capture_output=True, text=True)
    return set(out.stdout.split())


def parts_of(map_path, owners):
    """The parts an lld map shows, and the objects it could not attribute."""
    found, unknown = set(), set()
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = INPUT.match(line)
            if not m:
                continue
            source = m.group(1)
            name = os.path.basename(source)
            if source == "<internal>" or name.endswith((".obj", ".res")):
                found.add(OWN) if name.endswith((".obj", ".res")) else None
                continue
            if "/" in source and name in START_UP_OBJECTS:
                found.add(START_UP)
                continue
            if IMPORT_STUB.match(name):
                continue
            holders = owners.get(name)
            if not holders:
                unknown.add(source)
                continue
            found.update(holders)
            if "libmingwex" in holders:
                stem = re.sub(r"^lib64_libmingwex_a-|\.o$", "", name)
                if stem in GDTOA:
                    found.add("gdtoa")
    return found, unknown


def main():
    sbom_path, map_dir, llvm_ar = sys.argv[1:4]
    owners = {}
    for spec in sys.argv[4:]:
        part, archive = spec.split("=", 1)
        for member in members(llvm_ar, archive):
            if not IMPORT_STUB.match(member):
                owners.setdefault(member, set()).add(part)
    with open(sbom_path, encoding="utf-8") as f:
        bom = json.load(f)
    faults = []
    for binary in (c for c in bom["components"] if "components" in c):
        map_path = os.path.join(map_dir, binary["name"] + ".map")
        if not os.path.exists(map_path):
            faults.append(f"no linker's map {map_path}")
            continue
        found, unknown = parts_of(map_path, owners)
        named = {p["name"] for p in binary["components"]} - HEADER_ONLY
        for source in sorted(unknown):
            faults.append(f"{binary['name']}: {source} belongs to no known part")
        if found != named:
            faults.append(f"{binary['name']}: the linker's map shows {sorted(found)}, the bill "
                          f"names {sorted(named)}")
        else:
            print(f"ok: {binary['name']}: the linker's map shows the bill's parts: "
                  f"{', '.join(sorted(found))}")
    for fault in faults:
        print(f"FAIL: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
