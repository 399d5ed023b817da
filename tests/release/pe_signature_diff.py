#!/usr/bin/env python3
"""Checks that a signed PE file is its unsigned twin plus an Authenticode signature and nothing
else: the same bytes except the PE checksum and the certificate table's directory entry, then at
most 7 zero bytes of alignment and the certificate table (one WIN_CERTIFICATE holding PKCS#7
signed data) to the end of the file; and the checksum is the file's.

    pe_signature_diff.py UNSIGNED SIGNED
"""
import struct
import sys

SECURITY_DIRECTORY = 4


def layout(data, name):
    """Offsets of the checksum and the certificate table's directory entry."""
    if data[:2] != b"MZ":
        raise ValueError(f"{name} is not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{name} has no PE signature")
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic != 0x20B:
        raise ValueError(f"{name} is not PE32+ (magic {magic:#x})")
    count = struct.unpack_from("<I", data, optional + 108)[0]
    if count <= SECURITY_DIRECTORY:
        raise ValueError(f"{name} has no certificate table entry")
    return optional + 64, optional + 112 + 8 * SECURITY_DIRECTORY


def pe_checksum(data, checksum_at):
    """The PE image checksum: the file's 16-bit words (the checksum field as zeros) summed with
    the carries folded back, plus the file's length."""
    image = masked(data, [(checksum_at, 4)])
    image += b"\0" * (len(image) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", image):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def masked(data, spans):
    out = bytearray(data)
    for start, size in spans:
        out[start:start + size] = b"\0" * size
    return bytes(out)


def compare(unsigned, signed, name):
    """The list of ways SIGNED is more than UNSIGNED plus a signature (empty when it is not)."""
    faults = []
    checksum_at, directory_at = layout(unsigned, name)
    if layout(signed, name) != (checksum_at, directory_at):
        return [f"{name}: the headers moved"]
    if unsigned[directory_at:directory_at + 8] != b"\0" * 8:
        faults.append(f"{name}: the unsigned file already has a certificate table")
    table, size = struct.unpack_from("<II", signed, directory_at)
    if table == 0 or size == 0:
        return faults + [f"{name}: the signed file has no certificate table"]
    if table + size != len(signed):
        faults.append(f"{name}: the certificate table ({table}+{size}) does not end the file "
                      f"({len(signed)} bytes)")
    if not len(unsigned) <= table < len(unsigned) + 8 or table % 8:
        faults.append(f"{name}: the certificate table starts at {table}, not at the unsigned "
                      f"file's end ({len(unsigned)}) aligned to 8")
    if signed[len(unsigned):table] != b"\0" * (table - len(unsigned)):
        faults.append(f"{name}: the alignment before the certificate table is not zeros")
    spans = [(checksum_at, 4), (directory_at, 8)]
    before, after = masked(unsigned, spans), masked(signed[:len(unsigned)], spans)
    if before != after:
        first = next(i for i in range(len(before)) if before[i] != after[i])
        faults.append(f"{name}: the signed file differs from the unsigned one at byte {first}, "
                      "outside the checksum and the certificate table's entry")
    length, revision, kind = struct.unpack_from("<IHH", signed, table)
    if revision != 0x0200 or kind != 0x0002 or not 8 < length <= size:
        faults.append(f"{name}: the certificate table holds no PKCS#7 WIN_CERTIFICATE "
                      f"(length {length}, revision {revision:#x}, type {kind:#x})")
    stored = struct.unpack_from("<I", signed, checksum_at)[0]
    if stored != pe_checksum(signed, checksum_at):
        faults.append(f"{name}: the PE checksum {stored:#x} is not the file's "
                      f"{pe_checksum(signed, checksum_at):#x}")
    return faults


def main():
    unsigned_path, signed_path = sys.argv[1:3]
    with open(unsigned_path, "rb") as f:
        unsigned = f.read()
    with open(signed_path, "rb") as f:
        signed = f.read()
    name = signed_path.rsplit("/", 1)[-1]
    try:
        faults = compare(unsigned, signed, name)
    except ValueError as error:
        faults = [str(error)]
    for fault in faults:
        print(f"FAIL: {fault}")
    if not faults:
        print(f"ok: {name} is its unsigned twin with a signature added, nothing else changed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
