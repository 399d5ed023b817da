#!/usr/bin/env python3
"""Writes seed scripts for fuzz_token_exports into a folder (default: a fresh
fuzz/seeds-token_exports/), to be merged into fuzz/corpus/token_exports/ with -merge=1.

A script is the driver's mode byte, then, call by call, the driver's choices followed by the
scripted token library's answers in the order the library asks (fuzz/token_script/). Each
certificate fixture (tests/data/certs/*.der, made by OpenSSL) goes in once as a key's
certificate for GetKeyCertSN, and the RSA and SM2 ones also with their key pair's public key
for GetKeyStatusInfo (taken from tests/data/certs/expected.txt). Further seeds make chosen
allocations of the library fail (the mode byte's bits 1 to 7).
"""
import hashlib
import pathlib
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CERTS = ROOT / "tests/data/certs"

NO_CERT = b"\xc0\x80\x00"  # the length query answers "no certificate"


def listing(n, base=0):
    return b"\x00" + bytes([n, base])


def info(serial, terminated=True):
    return b"\x00" + bytes([len(serial)]) + serial + (b"\x00" if terminated else b"\x01")


def cert(der, size_mode=b"\x00", read_mode=b"\x00"):
    """The length query (the certificate's bytes, a length mode) and the read (a write mode)."""
    return b"\x00\x00" + struct.pack("<H", len(der)) + der + size_mode + b"\x00" + read_mode


def same_cert():
    """The certificate of the last length query again."""
    return b"\x00\x80\x00\x00\x00"


def serial_arg(text):
    return b"\x02" + bytes([len(text)]) + text


def public_key(kind, key):
    if kind == "RSA":
        body = struct.pack("<I", 3) + b"\x01\x00\x01".ljust(512, b"\x00") + key
        return b"\x00\x00" + struct.pack("<HH", len(key), len(body)) + body
    return b"\x00\x01" + struct.pack("<HH", 32, len(key)) + key


def seeds():
    out = []
    one = listing(1) + info(b"K1")
    # GetKeySN: several keys, an unterminated serial, a serial filling the record.
    out.append(b"\x00" + b"\x00\x07" + listing(3) + info(b"K0") + info(b"K1") + info(b"K2"))
    out.append(b"\x00" + b"\x00\x03" + listing(2) + info(b"SN-0001", False) + info(b"X" * 70))
    out.append(b"\x00" + b"\x00\x07" + listing(1) + b"\x00\xe0")
    # A scripted load: the full table, then one key.
    out.append(b"\x01" + b"\x00\x07" + b"\x00\x00\x00" + b"\x00" + listing(1) + info(b"K1"))
    # A scripted load leaving TokenGetInfo's slot empty.
    out.append(b"\x01" + b"\x00\x07" + b"\x00\x08\x00" + b"\x00" + listing(1))
    # InitializeUSBKey of the second key.
    out.append(b"\x00" + b"\x01" + serial_arg(b"K1") + listing(2) + info(b"K0") + info(b"K1") +
               b"\x00")
    # ChangePIN: changed with 9 tries left; a wrong old PIN with 3 left.
    pins = b"\x02\x02\x01"
    out.append(b"\x00" + b"\x04" + serial_arg(b"K1") + pins + one + b"\x00" + b"\x00\x00" +
               b"\x00\x00\x09\x00" + b"\x00")
    out.append(b"\x00" + b"\x04" + serial_arg(b"K1") + pins + one + b"\xc1" + b"\x00\x00" +
               b"\x00\x00\x03\x00" + b"\x00")
    # GetKeySN, then GetKeyCertSN of the key it told.
    keys = {}
    for line in (CERTS / "expected.txt").read_text().splitlines():
        f = line.split()
        if len(f) >= 7 and f[1] == "OK":
            keys[f[0]] = (f[3], bytes.fromhex(f[6]))
    for der_file in sorted(CERTS.glob("*.der")):
        der = der_file.read_bytes()
        # GetKeyCertSN with one certificate of key type 2 and none of key type 1.
        out.append(b"\x00" + b"\x02" + serial_arg(b"K1") + b"\x07" + one + listing(1) +
                   cert(der) + NO_CERT)
        kind, key = keys.get(der_file.name, (None, None))
        if kind in ("RSA", "SM2"):
            # GetKeyStatusInfo: PIN with 6 tries, one container with a key pair of type 1.
            out.append(b"\x00" + b"\x03" + serial_arg(b"K1") + b"\x01" + one +
                       b"\x00\x00\x06\x00" + listing(1) + b"\x00\x07\x00" + cert(der) +
                       public_key(kind, key))
    # Two calls: the length, then the text at that capacity, of the certificate serials.
    der = (CERTS / "rsa2048.der").read_bytes()
    body = one + listing(1) + cert(der) + NO_CERT
    out.append(b"\x00" + b"\x02" + serial_arg(b"K1") + b"\x01\x00" + body + b"\x02" +
               serial_arg(b"K1") + b"\x03" + one + listing(1) + same_cert() + NO_CERT)
    # Reads that disagree: a length query overstated, a read understated.
    out.append(b"\x00" + b"\x02" + serial_arg(b"K1") + b"\x07" + one + listing(1) +
               cert(der, size_mode=b"\xa0\x10") + NO_CERT)
    out.append(b"\x00" + b"\x02" + serial_arg(b"K1") + b"\x07" + one + listing(1) +
               cert(der, read_mode=b"\xc0\x20") + NO_CERT)
    # Allocations of the library that fail: the certificate's buffer, then the decoder's;
    # the joined serial text once it leaves its inline buffer.
    for k in range(1, 5):
        out.append(bytes([k << 1]) + b"\x02" + serial_arg(b"K1") + b"\x07" + one + listing(1) +
                   cert(der) + NO_CERT)
    out.append(b"\x02" + b"\x00\x07" + listing(3) + info(b"A" * 200) + info(b"B" * 200) +
               info(b"C" * 200))
    return out


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "fuzz/seeds-token_exports"
    folder.mkdir(parents=True, exist_ok=True)
    for seed in seeds():
        (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


if __name__ == "__main__":
    main()
