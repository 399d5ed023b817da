#!/usr/bin/env bash
# Makes the certificates that widen the OpenSSL comparison beyond the main fixtures (one
# folder up): the other curves of the curve table, an RSA key too long for the record, the
# signature algorithms not used there, and more kinds that must be refused. Writes the DER
# files and expected.txt ("file result", the outcome of CertParse) beside itself.
# Keys are made afresh on every run and are not kept.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
days=7300
manifest=expected.txt.new
echo "# Expected result of CertParse for each certificate, made by make-extra-certs.sh." > "$manifest"

# selfsign NAME KEYFILE SERIAL [openssl req options...]
selfsign() {
    local name=$1 key=$2 serial=$3
    shift 3
    openssl req -new -x509 -key "$key" -subj "/O=Pellox Test/CN=$name" -days "$days" \
        -set_serial "$serial" -outform DER -out "$name.der" "$@"
}
# signed NAME KEYFILE SERIAL CA-DER CA-KEY [openssl x509 options...]: a v3 certificate of KEYFILE
# signed by the CA.
signed() {
    local name=$1 key=$2 serial=$3 ca=$4 cakey=$5
    shift 5
    openssl req -new -key "$key" -subj "/O=Pellox Test/CN=$name" -out "$work/$name.csr"
    printf 'basicConstraints=CA:FALSE\nsubjectKeyIdentifier=hash\n' > "$work/v3.ext"
    openssl x509 -req -in "$work/$name.csr" -CA "$ca" -CAform DER -CAkey "$cakey" \
        -days "$days" -set_serial "$serial" -extfile "$work/v3.ext" -outform DER \
        -out "$name.der" "$@" 2>/dev/null
}
expect() { echo "$1 $2" >> "$manifest"; }
ec_key() { openssl genpkey -algorithm EC -pkeyopt "ec_paramgen_curve:$2" -out "$work/$1.pem"; }
rsa_key() { openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$2" -out "$work/$1.pem" 2>/dev/null; }

# The curves of the table that the main fixtures leave out.
for curve in prime192v1 secp224r1 secp192k1; do
    ec_key "$curve" "$curve"
    selfsign "$curve" "$work/$curve.pem" "0x$(openssl rand -hex 8)" -sha256
    expect "$curve.der" OK
done

# An RSA-2048 issuer for the certificates below (not kept).
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/ca.pem" 2>/dev/null
openssl req -new -x509 -key "$work/ca.pem" -subj "/O=Pellox Test/CN=issuer" -days "$days" \
    -set_serial 0x0CA -sha256 -outform DER -out "$work/ca.der"

# A 4800-bit subject key: its 600-byte modulus does not fit the record's 512 bytes, and is
# still read (length recorded, area left zero).
rsa_key rsa4800 4800
signed rsa4800-key "$work/rsa4800.pem" 0x4800 "$work/ca.der" "$work/ca.pem" -sha256
expect rsa4800-key.der OK

# Signature algorithms of the table beyond SHA-256.
rsa_key rsa 2048
serial=0x71
for hash in sha1 sha384 sha512; do
    signed "rsa-$hash" "$work/rsa.pem" "$serial" "$work/ca.der" "$work/ca.pem" "-$hash"
    expect "rsa-$hash.der" OK
    serial=$((serial + 1))
done
ec_key p256 prime256v1
selfsign ecdsa-sha1 "$work/p256.pem" 0xEC1 -sha1
expect ecdsa-sha1.der OK
# An EC subject key under an RSA signature.
signed p256-by-rsa "$work/p256.pem" 0xEC2 "$work/ca.der" "$work/ca.pem" -sha256
expect p256-by-rsa.der OK
# A serial number whose DER content needs no leading zero, and a one-byte one.
selfsign serial-small "$work/p256.pem" 0x7F -sha256
expect serial-small.der OK

# Refused: a compressed point, a curve outside the table, an Ed448 key and signature, an
# RSASSA-PSS subject key under an RSA signature.
openssl ec -in "$work/p256.pem" -conv_form compressed -out "$work/p256c.pem" 2>/dev/null
signed p256-compressed "$work/p256c.pem" 0xC0 "$work/ca.der" "$work/ca.pem" -sha256
expect p256-compressed.der ERR_BAD_DATA
ec_key brainpool brainpoolP256r1
signed brainpoolP256r1 "$work/brainpool.pem" 0xB0 "$work/ca.der" "$work/ca.pem" -sha256
expect brainpoolP256r1.der ERR_BAD_DATA
openssl genpkey -algorithm ED448 -out "$work/ed448.pem"
selfsign ed448 "$work/ed448.pem" 0x448
expect ed448.der ERR_BAD_DATA
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out "$work/pss.pem" 2>/dev/null
signed rsa-pss-key "$work/pss.pem" 0x1011 "$work/ca.der" "$work/ca.pem" -sha256
expect rsa-pss-key.der ERR_BAD_DATA

# A DSA subject key in a version 3 certificate, so that the key and not the version is what
# is refused.
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out "$work/dsap.pem" 2>/dev/null
openssl genpkey -paramfile "$work/dsap.pem" -out "$work/dsa.pem"
signed dsa-key-v3 "$work/dsa.pem" 0xD5B "$work/ca.der" "$work/ca.pem" -sha256
expect dsa-key-v3.der ERR_BAD_DATA

mv "$manifest" expected.txt
