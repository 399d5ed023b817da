#!/usr/bin/env python3
"""Finds what must never reach a terminal raw in keyassist's output files: C0 controls other
than the line end (LF, or CR LF), DEL, bytes that are not valid UTF-8, the C1 controls, the
bidirectional controls and the invisible format characters. The file after --json must also be
one JSON document valid against keyassist's shipped schema (tests/support/keyassist_schema.py).
Prints each find with its offset; exit status 1 when there is any."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import keyassist_schema  # noqa: E402

BIDI = set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A))
# Invisible format characters, which can make two serials look alike.
FORMAT = set(range(0x200B, 0x2010)) | {0x061C, 0x2028, 0x2029, 0xFEFF, 0x00AD}


def finds(data):
    data = data.replace(b"\r\n", b"\n")
    for at, b in enumerate(data):
        if (b < 0x20 and b != 0x0A) or b == 0x7F:
            yield at, "control byte 0x%02X" % b
    text = data.decode("utf-8", errors="surrogateescape")
    for at, ch in enumerate(text):
        cp = ord(ch)
        if 0xDC80 <= cp <= 0xDCFF:
            yield at, "byte 0x%02X that is not UTF-8" % (cp - 0xDC00)
        elif 0x80 <= cp <= 0x9F:
            yield at, "C1 control U+%04X" % cp
        elif cp in BIDI:
            yield at, "bidirectional control U+%04X" % cp
        elif cp in FORMAT:
            yield at, "invisible format character U+%04X" % cp


def main(args):
    json_files = set()
    if args[:1] == ["--json"]:
        json_files.add(args[1])
        args = args[1:]
    jsonschema, schema = keyassist_schema.load_schema()
    bad = False
    for path in args:
        with open(path, "rb") as f:
            data = f.read()
        for at, what in finds(data):
            print("%s: offset %d: %s" % (path, at, what))
            bad = True
        if path in json_files:
            for line in keyassist_schema.errors(jsonschema, schema, data):
                print("%s: %s" % (path, line))
                bad = True
    return 1 if bad else 0


sys.exit(main(sys.argv[1:]))
