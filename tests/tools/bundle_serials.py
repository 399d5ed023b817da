#!/usr/bin/env python3
"""Checks that a bundle names none of the given serials in any form: the raw bytes, hex in
either case, the text with U+FFFD for bytes that are not UTF-8, JSON's escaped forms and the
terminal's escaped form (\\xNN). Serials are given as hex of their bytes. Exit status 1, with
each find, when one is found."""
import json
import sys


def shown(raw):
    """The terminal's form of the C0 controls, DEL and bytes that are not UTF-8 (\\xNN)."""
    out = ""
    for ch in raw.decode("utf-8", errors="surrogateescape"):
        cp = ord(ch)
        if 0xDC80 <= cp <= 0xDCFF:
            out += "\\x%02X" % (cp - 0xDC00)
        elif cp < 0x20 or cp == 0x7F:
            out += "\\x%02X" % cp
        else:
            out += ch
    return out


def forms(raw):
    text = raw.decode("utf-8", errors="replace")
    found = {raw, raw.hex().upper().encode(), raw.hex().encode(), text.encode("utf-8"),
             json.dumps(text)[1:-1].encode(), json.dumps(text, ensure_ascii=False)[1:-1].encode(),
             shown(raw).encode("utf-8"), json.dumps(shown(raw))[1:-1].encode()}
    return {f for f in found if f}


def main(args):
    with open(args[0], "rb") as f:
        data = f.read()
    bad = False
    for hex_serial in args[1:]:
        for form in sorted(forms(bytes.fromhex(hex_serial))):
            at = data.find(form)
            if at >= 0:
                print("serial %s: found as %r at offset %d" % (hex_serial, form, at))
                bad = True
    return 1 if bad else 0


sys.exit(main(sys.argv[1:]))
