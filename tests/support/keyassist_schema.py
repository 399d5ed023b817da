#!/usr/bin/env python3
"""Checks that each file holds one JSON document valid against keyassist's shipped schema
(docs/keyassist.schema.json, JSON Schema 2020-12). Prints every error with its place; exit
status 1 when a file is not valid, 2 when the validator itself is missing."""
import json
import os
import sys

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                      "keyassist.schema.json")


# The member that tells each kind of document from the others, for readable messages.
KINDS = [("environment", "bundle"), ("checkKeyInsert", "report"), ("interfaces", "devices"),
         ("keyPluggedIn", "wait"), ("fileName", "doctor")]


def load_schema():
    import jsonschema
    with open(SCHEMA, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema, schema


def errors(jsonschema, schema, data):
    """The schema errors of one document's bytes, as lines (none when it is valid)."""
    try:
        document = json.loads(data.decode("utf-8"))
    except ValueError as e:
        return ["not one valid JSON document: %s" % e]
    if jsonschema.Draft202012Validator(schema).is_valid(document):
        return []
    # Invalid: the errors against the kind of document it claims to be, each with its place.
    kind = next((k for member, k in KINDS if isinstance(document, dict) and member in document),
                None)
    if kind is None:
        return ["not a keyassist document of any kind"]
    narrowed = {k: v for k, v in schema.items() if k != "oneOf"}
    narrowed["$ref"] = "#/$defs/" + kind
    found = []
    for error in jsonschema.Draft202012Validator(narrowed).iter_errors(document):
        place = "/".join(str(p) for p in error.absolute_path) or "(top)"
        message = error.message if len(error.message) < 300 else "..." + error.message[-300:]
        found.append("%s (%s, %s): %s" % (place, kind, error.validator, message))
    return found or ["valid as a %s, but as more than one kind of document" % kind]


def main(paths):
    try:
        jsonschema, schema = load_schema()
    except ImportError:
        print("keyassist_schema.py: this Python (%s) has no jsonschema; "
              "run scripts/install-deps.sh" % sys.executable)
        return 2
    bad = False
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        for line in errors(jsonschema, schema, data):
            print("%s: %s" % (path, line))
            bad = True
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
