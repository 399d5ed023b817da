#!/usr/bin/env python3
"""Builds the seed corpora under fuzz/corpus/<target>/ and the dictionary fuzz/der.dict.

Seeds come from the certificate fixtures (tests/data/certs/*.der and extra/*.der: whole
certificates and the elements cut from them) and from small hand-made DER inputs for the
decoders' edge cases. Files are named by the SHA-1 of their content, as libFuzzer names its
own. Run from anywhere; the corpora are rebuilt from scratch.
"""
import hashlib
import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parent.parent
FUZZ = ROOT / "fuzz"
CERTS = sorted((ROOT / "tests/data/certs").glob("*.der")) + sorted(
    (ROOT / "tests/data/certs/extra").glob("*.der"))

# Object identifiers of the algorithm table, the curves and a few name attributes.
OIDS = [
    "1.2.840.113549.1.1.1", "1.3.14.3.2.26", "1.2.156.10197.1.301", "1.2.156.10197.1.301.1",
    "1.2.156.10197.1.401", "1.2.840.113549.1.1.5", "1.3.14.3.2.29", "1.2.840.113549.1.1.4",
    "1.2.840.113549.1.1.11", "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13",
    "1.2.156.10197.1.501", "1.2.156.10197.1.504", "1.3.6.1.4.1.4929.1.7",
    "1.2.156.10197.1.301.3", "1.2.840.113549.2.5", "2.16.840.1.101.3.4.2.1",
    "2.16.840.1.101.3.4.2.2", "2.16.840.1.101.3.4.2.3", "1.2.840.10045.2.1", "1.3.132.0.31",
    "1.2.840.10045.3.1.1", "1.3.132.0.32", "1.3.132.0.33", "1.3.132.0.10",
    "1.2.840.10045.3.1.7", "1.3.132.0.34", "1.3.132.0.35", "1.2.840.10045.4.1",
    "1.2.840.10045.4.3.2", "1.2.840.10045.4.3.3", "1.2.840.10045.4.3.4",
    "1.2.840.113549.1.1.10", "1.3.101.112", "1.2.840.10040.4.1", "2.5.4.3", "2.5.4.6",
]


def length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 + len(body)]) + body


def tlv(tag, content):
    return bytes([tag]) + length(len(content)) + content


def oid_content(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    out = bytearray([arcs[0] * 40 + arcs[1]])
    for arc in arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.append(0x80 | (arc & 0x7F))
            arc >>= 7
        out += bytes(reversed(chunk))
    return bytes(out)


def oid(dotted):
    return tlv(0x06, oid_content(dotted))


def seq(*items):
    return tlv(0x30, b"".join(items))


def integer(magnitude):
    if magnitude[0] & 0x80:
        magnitude = b"\x00" + magnitude
    return tlv(0x02, magnitude)


def bits(content):
    return tlv(0x03, b"\x00" + content)


class Element:
    """One DER element of a fixture: tag, where it lies, its children."""

    def __init__(self, data, offset):
        self.data = data
        self.offset = offset
        self.tag = data[offset]
        first = data[offset + 1]
        if first < 0x80:
            self.length, self.header = first, 2
        else:
            n = first - 0x80
            self.length = int.from_bytes(data[offset + 2:offset + 2 + n], "big")
            self.header = 2 + n
        self.end = offset + self.header + self.length
        self.children = []
        if self.tag & 0x20:
            at = offset + self.header
            while at < self.end:
                child = Element(data, at)
                self.children.append(child)
                at = child.end

    def raw(self):
        return self.data[self.offset:self.end]

    def content(self):
        return self.data[self.offset + self.header:self.end]

    def walk(self):
        yield self
        for c in self.children:
            yield from c.walk()


def curve_order_length(spki):
    alg = spki.children[0]
    if len(alg.children) < 2 or alg.children[1].tag != 0x06:
        return 32
    widths = {"1.2.840.10045.3.1.7": 32, "1.3.132.0.34": 48, "1.3.132.0.35": 66,
              "1.3.132.0.10": 32, "1.3.132.0.32": 29, "1.3.132.0.33": 28,
              "1.2.840.10045.3.1.1": 24, "1.3.132.0.31": 24, "1.2.156.10197.1.301": 32}
    for dotted, width in widths.items():
        if alg.children[1].content() == oid_content(dotted):
            return width
    return 32


def hand_made():
    """Edge cases of the decoders, per target."""
    p256 = oid("1.2.840.10045.3.1.7")
    ec_key = oid("1.2.840.10045.2.1")
    point = lambda n: b"\x04" + bytes(range(1, n + 1)) + bytes(range(0x40, 0x40 + n))
    rsa_key = lambda m, e: bits(seq(integer(m), integer(e)))
    modulus = bytes([0xC5]) + bytes(range(127)) + bytes(range(128))  # 256 bytes, top bit set
    small_r = b"\x00" + bytes([0x80] + [7] * 31)

    ber = [
        b"\x30\x00", b"\x05\x00", b"\x04\x80" + bytes(128), b"\x1f\x21\x01\x00",
        seq(seq(b"\x02\x01\x05")), seq(b"\x00\x00"), seq(b"\x02\x01\x05") + b"\x00",
        seq(b"\x02\x01\x05", b"\x04\x80" + bytes(128)), b"\x30\x81\x03\x02\x01\x05",
        b"\x04\x84\x00\x00\x00\x01\xaa", b"\x3f\x21\x03\x02\x01\x07",
        # a constructed last child whose step, taken once it is walked, overruns its parent
        seq(b"\x30\x80" + b"\x05\x00" * 64),
    ]
    nested = b"\x05\x00"
    for _ in range(63):
        nested = seq(nested)
    ber += [nested, seq(nested)]

    header = [
        b"\x30\x03\x02\x01\x05", b"\x04\x80", b"\x04\x84\x00\x00\x00\x03\xaa\xbb\xcc",
        b"\x04\x85\x00\x00\x00\x00\x03", b"\x1f\x21\x01\x00", b"\x30\x83\x00\x00\x01\x00",
        b"\x04\x82\x00\x80" + bytes(128), b"\x1f",
    ]

    oid_seeds = [bytes([63]) + oid_content(d) for d in OIDS]
    oid_seeds += [bytes([7]) + oid_content("1.2.840.113549.1.1.1"), bytes([63]) + b"\x2a\x86",
                  bytes([63]) + b"\x2a\x8f\xff\xff\xff\xff\x7f", bytes([63]) + b"\x60" * 40]

    ecdsa = [
        bytes([32]) + seq(tlv(0x02, small_r), tlv(0x02, bytes([9] * 31))),
        bytes([32]) + seq(b"\x02\x01\x00", b"\x02\x01\x00"),
        bytes([66]) + seq(tlv(0x02, b"\x00" + bytes([0x81] * 256)), b"\x02\x01\x01"),
        bytes([66]) + seq(tlv(0x02, bytes([0x41] * 257)), b"\x02\x01\x01"),
        bytes([32]) + seq(tlv(0x02, bytes([0x41] * 258)), b"\x02\x01\x01"),
        bytes([32]) + seq(b"\x02\x01\x05"), bytes([32]) + b"\x30\x00",
        bytes([32]) + bytes(range(62)),
    ]

    spki = [
        seq(seq(ec_key, oid("1.2.156.10197.1.301")), bits(point(32))),
        seq(seq(oid("1.2.156.10197.1.301")), bits(point(32))),
        seq(seq(ec_key, p256), bits(point(32))),
        seq(seq(ec_key, p256), bits(point(32)[:-1])),
        seq(seq(ec_key, oid("1.3.132.0.32")), bits(point(28))),
        seq(seq(ec_key, oid("1.3.132.0.31")), bits(point(24))),
        seq(seq(ec_key, oid("1.3.132.0.33")), bits(point(28))),
        seq(seq(ec_key, oid("1.2.840.10045.3.1.1")), bits(point(24))),
        seq(seq(ec_key), bits(point(32))), seq(seq(ec_key, b"\x05\x00"), bits(point(32))),
        seq(seq(oid("1.2.840.113549.1.1.1"), b"\x05\x00"), rsa_key(modulus, b"\x01\x00\x01")),
        seq(seq(oid("1.2.840.113549.1.1.1"), b"\x05\x00"),
            rsa_key(bytes([0x80]) + bytes(127), b"\x03")),
        seq(seq(oid("1.2.840.113549.1.1.1"), b"\x05\x00"),
            rsa_key(bytes([0x41]) * 600, b"\x00\x01\x00\x01")),
        seq(seq(oid("1.2.840.113549.1.1.1")), rsa_key(modulus, b"\x01\x00\x01"), b"\x05\x00"),
        seq(seq(oid("1.2.840.113549.1.1.1"))),
        seq(seq(oid("1.2.840.113549.1.1.1")), tlv(0x04, bytes(200))),
    ]
    return ber, header, oid_seeds, ecdsa, spki


def reshaped(cert):
    """Certificates rebuilt from a fixture with one change each."""
    tbs, alg, sig = cert.children[:3]
    fields = [c.raw() for c in tbs.children]
    out = [seq(tbs.raw(), alg.raw(), sig.raw(), b"\x05\x00")]  # a fourth element
    if len(fields) > 7:
        unique = tlv(0x81, b"\x00\x01\x02")
        out.append(seq(seq(*(fields[:7] + [unique] + fields[7:])), alg.raw(), sig.raw()))
        out.append(seq(seq(*fields[:7]), alg.raw(), sig.raw()))  # no extensions
    return out


def main():
    corpora = {name: set() for name in (
        "ber_decode", "der_read_header", "der_oid_to_text", "der_ecdsa_signature",
        "der_public_key_info", "cert_parse")}
    ber, header, oid_seeds, ecdsa, spki = hand_made()
    corpora["ber_decode"].update(ber)
    corpora["der_read_header"].update(header)
    corpora["der_oid_to_text"].update(oid_seeds)
    corpora["der_ecdsa_signature"].update(ecdsa)
    corpora["der_public_key_info"].update(spki)

    for path in CERTS:
        data = path.read_bytes()
        corpora["cert_parse"].add(data)
        corpora["ber_decode"].add(data)
        try:
            cert = Element(data, 0)
        except (IndexError, ValueError):
            continue
        if cert.end != len(data) or len(cert.children) < 3:
            continue  # the trailing and missing byte fixtures
        corpora["cert_parse"].update(reshaped(cert))
        tbs, alg, sig = cert.children[:3]
        key = tbs.children[6] if tbs.children[0].tag == 0xA0 else tbs.children[5]
        corpora["der_public_key_info"].add(key.raw())
        corpora["ber_decode"].update([tbs.raw(), key.raw()])
        if key.children[0].children[0].content() == oid_content("1.2.840.113549.1.1.1"):
            corpora["ber_decode"].add(key.children[1].content()[1:])
        if alg.children[0].content()[:6] in (oid_content("1.2.840.10045.4.3.2")[:6],
                                            oid_content("1.2.156.10197.1.501")[:6]):
            width = curve_order_length(key) if tbs.children[3].raw() == tbs.children[5].raw() else 32
            corpora["der_ecdsa_signature"].add(bytes([width]) + sig.content()[1:])
        for element in cert.walk():
            if element.tag == 0x06:
                corpora["der_oid_to_text"].add(bytes([63]) + element.content())
            corpora["der_read_header"].add(element.raw()[:element.header + 2])

    for name, seeds in corpora.items():
        folder = FUZZ / "corpus" / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for seed in seeds:
            (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
        print(f"{name}: {len(seeds)} seeds")

    tokens = [b"\x30\x82", b"\x30\x81", b"\x02\x01\x00", b"\xa0\x03\x02\x01\x02", b"\x03\x82",
              b"\x03\x81", b"\x03\x42\x00\x04", b"\x05\x00", b"\xa3\x82", b"\x00\x04",
              b"\x04\x80", b"\x1f", b"\x84", b"\x80"] + [oid(d) for d in OIDS]
    with open(FUZZ / "der.dict", "w") as out:
        out.write("# DER tokens and the object identifiers the decoders know (make-corpus.py)\n")
        for token in tokens:
            out.write('"' + "".join(f"\\x{b:02x}" for b in token) + '"\n')


if __name__ == "__main__":
    main()
