#!/usr/bin/env python3
"""Checks a release's bill of materials: valid CycloneDX 1.5 (the JSON schema of the
@cyclonedx/cyclonedx-library npm package, its $refs served from the same folder), and, binary by
binary, naming the same parts and run-time dependencies as THIRD-PARTY-NOTICES' table, every part
with a version and a licence, every packaged part with its Debian package URL.

    check_sbom.py SBOM SCHEMA_DIR NOTICES (Windows|Linux) COMMIT
"""
import json
import os
import re
import sys

import jsonschema

# Every part name either document may use; a notices row is read for these terms.
KNOWN_PARTS = ["mingw-w64 start-up code", "libmingw32", "libmingwex", "libmsvcrt", "gdtoa", "libgcc",
               "libgcc_eh", "libstdc++", "winpthreads", "CLI11", "nlohmann-json",
               "GCC start-up files"]
OWN = "PelloxAssistDll"
RUN_TIME = "Needs at run time (Debian's packages):"


def validate(bom, schema_dir):
    """Schema errors of BOM, as texts."""
    def load(name):
        with open(os.path.join(schema_dir, name), encoding="utf-8") as f:
            return json.load(f)
    schema = load("bom-1.5.SNAPSHOT.schema.json")
    store = {}
    for name in os.listdir(schema_dir):
        if name.endswith(".schema.json"):
            other = load(name)
            # Found by the name a $ref gives (relative to the schema's own $id) and by its $id.
            store["http://cyclonedx.org/schema/" + name] = other
            store[other.get("$id", name)] = other
    resolver = jsonschema.RefResolver(schema["$id"], schema, store=store)
    validator = jsonschema.Draft7Validator(schema, resolver=resolver,
                                           format_checker=jsonschema.FormatChecker())
    return [f"{'/'.join(map(str, e.absolute_path))}: {e.message}"
            for e in validator.iter_errors(bom)]


def notices_rows(text):
    """{binary cell: (parts cell text, run-time dependency names)} of the notices' table."""
    rows, current = {}, None
    for line in text.splitlines():
        cells = re.fullmatch(r"\|(.*)\|(.*)\|", line.strip())
        if not cells or set(line.strip()) <= set("|-"):
            continue
        left, right = cells.group(1).strip(), cells.group(2).strip()
        if left == "Binary":
            continue
        if left and (current is None or not left.startswith("(")):
            current = [left, right]
            rows[len(rows)] = current
        else:
            current[0] += " " + left
            current[1] += " " + right
    table = {}
    for left, right in rows.values():
        inside, _, needs = right.partition(RUN_TIME)
        deps = [d.strip(" .") for d in needs.split(",") if d.strip(" .")]
        table[left] = (inside, deps)
    return table


def terms_in(text):
    found = set()
    for term in KNOWN_PARTS:
        if re.search(r"(?<![\w+-])" + re.escape(term) + r"(?![\w+-])", text):
            found.add(term)
    return found


def row_for(table, system, path):
    """The notices row of the binary installed at PATH on SYSTEM."""
    name = path.rsplit("/", 1)[-1]
    for left, row in table.items():
        key = left.split()[0]
        if f"({system}" not in left:
            continue
        if key in (path, name) or name.startswith(key + "."):
            return left, row
    return None, None


def check(bom, table, system, commit):
    faults = []
    binaries = [c for c in bom.get("components", []) if "components" in c]
    refs = {c["bom-ref"]: c for c in bom.get("components", [])}
    depends = {d["ref"]: d.get("dependsOn", []) for d in bom.get("dependencies", [])}
    seen_rows = set()
    for binary in binaries:
        path = binary["bom-ref"]
        left, row = row_for(table, system, path)
        if row is None:
            faults.append(f"{path}: no row in THIRD-PARTY-NOTICES")
            continue
        seen_rows.add(left)
        parts = binary["components"]
        names = {p["name"] for p in parts}
        own = [p for p in parts if p["name"] == OWN]
        if len(own) != 1 or {"name": "git:commit", "value": commit} not in own[0].get(
                "properties", []):
            faults.append(f"{path}: the project's own sources at {commit} are not one part")
        for part in parts:
            if not part.get("version") or not part.get("licenses"):
                faults.append(f"{path}: {part['name']} has no version or no licence")
            if part["name"] != OWN and not part.get("purl", "").startswith("pkg:deb/debian/"):
                faults.append(f"{path}: {part['name']} names no Debian package")
        want = terms_in(row[0])
        if names - {OWN} != want:
            faults.append(f"{path}: the bill names {sorted(names - {OWN})}, the notices "
                          f"{sorted(want)}")
        needed = sorted(refs[r]["name"] for r in depends.get(path, []) if r in refs)
        if needed != sorted(row[1]):
            faults.append(f"{path}: the bill's run-time dependencies {needed} are not the "
                          f"notices' {sorted(row[1])}")
        if any(r not in refs for r in depends.get(path, [])):
            faults.append(f"{path}: a dependency names no component of the bill")
    for left in table:
        if f"({system}" in left and left not in seen_rows:
            faults.append(f"the notices' row '{left}' has no binary in the bill")
    return faults


def main():
    sbom_path, schema_dir, notices_path, system, commit = sys.argv[1:6]
    with open(sbom_path, encoding="utf-8") as f:
        bom = json.load(f)
    with open(notices_path, encoding="utf-8") as f:
        table = notices_rows(f.read())
    faults = [f"schema: {e}" for e in validate(bom, schema_dir)]
    faults += check(bom, table, system, commit)
    for fault in faults:
        print(f"FAIL: {fault}")
    if faults:
        return 1
    count = sum(1 for c in bom["components"] if "components" in c)
    print(f"ok: the bill of materials is valid CycloneDX 1.5 and agrees with the notices for "
          f"{count} binaries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
