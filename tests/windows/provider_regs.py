#!/usr/bin/env python3
"""Writes the registry files of keyassist_provider.cmake into a folder (UTF-16, as reg import
reads them): odd.reg registers the bank's provider under a name with an escape sequence, the
right-to-left override and BEL after its 30 characters, and a near miss with a title change,
the C1 control CSI, an isolate and a tab; cap.reg registers 1001 providers, one more than the
search reads; unodd.reg and uncap.reg delete them again.
Usage: provider_regs.py FOLDER"""
import os
import sys

BASE = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography\Defaults\Provider"
ODD = ["Tarnwivel eBank CSP for Pellox\x1b[2J\u202e v2\x07",
       "Tarnwivel\x1b]0;x\x07\u009b31m\u2066 Bank\t"]
CAP = ["ZZ Pellox Cap %04d" % i for i in range(1001)]


def write(path, names, delete):
    lines = ["Windows Registry Editor Version 5.00", ""]
    for name in names:
        lines.append("[%s%s\\%s]" % ("-" if delete else "", BASE, name))
        if not delete:
            lines.append('"Type"=dword:00000001')
        lines.append("")
    with open(path, "w", encoding="utf-16", newline="") as f:
        f.write("\r\n".join(lines))


folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for name, names in (("odd", ODD), ("cap", CAP)):
    write(os.path.join(folder, name + ".reg"), names, False)
    write(os.path.join(folder, "un" + name + ".reg"), names, True)
