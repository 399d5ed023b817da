#!/usr/bin/env bash
# Makes the certificate fixtures of the certificate reader's tests with the openssl CLI, and
# expected.txt, the outcome each one must give. Run from anywhere; writes beside itself.
# Keys are made afresh on every run and are not kept: only the DER files and the table are.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

days=7300
# Certificates issued with "x509 -req" carry these extensions, which makes them version 3.
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n' > "$work/v3.ext"
manifest=expected.txt.new
cat > "$manifest" <<'HEAD'
# Expected outcome of CertParse + CertReadSerialNumber for each fixture, made by make-certs.sh.
# file result serial key-code key-length exponent key
#   serial: the serialNumber INTEGER's content bytes in hex, as encoded; "-" when refused
#   key-code: PublicKeyBlob.u4Algorithm; key-length: u4KeyLength
#   exponent: RSA public exponent in hex, "-" otherwise
#   key: RSA modulus, or the point's X then Y, in hex (from openssl's view of the key)
HEAD

# DER content of a positive INTEGER given in hex: even digit count, and a zero byte in front
# when the top bit is set.
der_integer_hex() {
    local h=${1^^}
    h=${h#0X}
    [ $(( ${#h} % 2 )) -eq 1 ] && h="0$h"
    case ${h:0:1} in [89A-F]) h="00$h" ;; esac
    echo "$h"
}

# The key columns of a certificate, from openssl's own reading of its public key.
key_columns() {
    local der=$1 text
    text=$(openssl x509 -inform DER -in "$der" -noout -text)
    if grep -q 'Modulus:' <<<"$text"; then
        local modulus exponent
        modulus=$(openssl x509 -inform DER -in "$der" -noout -modulus | sed 's/^Modulus=//')
        exponent=$(sed -n 's/.*Exponent: [0-9]* (0x\([0-9a-f]*\)).*/\1/p' <<<"$text" | head -1)
        exponent=$(der_integer_hex "$exponent")
        exponent=${exponent#00}
        echo "$(( ${#modulus} / 2 )) $exponent $modulus"
    else
        local point
        point=$(openssl x509 -inform DER -in "$der" -noout -pubkey |
            openssl pkey -pubin -noout -text |
            sed -n '/^pub:/,/^[A-Z]/p' | grep -E '^ +[0-9a-f:]+$' | tr -d ' :\n')
        point=${point^^}
        point=${point#04}
        echo "$(( ${#point} / 4 )) - $point"
    fi
}

# ok FILE KEY-CODE: records a fixture that must be read.
ok() {
    local file=$1 code=$2 serial
    serial=$(openssl x509 -inform DER -in "$file" -noout -serial | sed 's/^serial=//')
    echo "$file OK $(der_integer_hex "$serial") $code $(key_columns "$file")" >> "$manifest"
}

# refused FILE RESULT: records a fixture that must be refused with RESULT.
refused() {
    echo "$1 $2 - - - - -" >> "$manifest"
}

# selfsign NAME KEYFILE SERIAL [openssl req options...]: a self-signed v3 certificate.
selfsign() {
    local name=$1 key=$2 serial=$3
    shift 3
    openssl req -new -x509 -key "$key" -subj "/C=CN/O=Pellox Test/CN=$name" -days "$days" \
        -set_serial "$serial" -outform DER -out "$name.der" "$@"
}

rsa_key() { openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$2" -out "$work/$1.pem"; }
ec_key() { openssl genpkey -algorithm EC -pkeyopt "ec_paramgen_curve:$2" -out "$work/$1.pem"; }

# RSA of several sizes, signed with SHA-256; the serials have their top bit set, so their
# DER content starts with a zero byte.
for bits in 1024 1536 2048 4096; do
    rsa_key "rsa$bits" "$bits"
    selfsign "rsa$bits" "$work/rsa$bits.pem" "0x8F$(printf '%014X' "$bits")1234" -sha256
    ok "rsa$bits.der" RSA
done

# Named curves, signed with ECDSA and SHA-256 (SHA-384/512 for the larger ones).
declare -A curve_code=([prime192v1]=EC_P192 [secp224r1]=EC_P224 [prime256v1]=EC_P256
    [secp384r1]=EC_P384 [secp521r1]=EC_P521 [secp192k1]=EC_SECP192K1 [secp256k1]=EC_SECP256K1)
declare -A curve_hash=([prime192v1]=-sha256 [secp224r1]=-sha256 [prime256v1]=-sha256
    [secp384r1]=-sha384 [secp521r1]=-sha512 [secp192k1]=-sha256 [secp256k1]=-sha256)
for curve in prime192v1 secp224r1 prime256v1 secp384r1 secp521r1 secp192k1 secp256k1; do
    ec_key "$curve" "$curve"
    selfsign "$curve" "$work/$curve.pem" "0x$(openssl rand -hex 16)" "${curve_hash[$curve]}"
    ok "$curve.der" "${curve_code[$curve]}"
done

# secp224k1 when this openssl offers it: its order takes 29 bytes, its coordinates 28.
if openssl ecparam -list_curves | grep -q secp224k1; then
    ec_key secp224k1 secp224k1
    selfsign secp224k1 "$work/secp224k1.pem" 0x224 -sha256
    ok secp224k1.der EC_SECP224K1
fi

# SM2 key, SM2-with-SM3 signature.
if openssl ecparam -list_curves | grep -q SM2; then
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -out "$work/sm2.pem"
    selfsign sm2 "$work/sm2.pem" 0x5302 -sm3 -sigopt distid:1234567812345678
    ok sm2.der SM2
fi

# Refused kinds.
# RSASSA-PSS signature: its identifier is not in the table.
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out "$work/pss.pem"
selfsign rsa-pss "$work/pss.pem" 0x1010 -sha256
refused rsa-pss.der ERR_BAD_DATA
# Ed25519 key and signature.
openssl genpkey -algorithm ED25519 -out "$work/ed25519.pem"
selfsign ed25519 "$work/ed25519.pem" 0x25519
refused ed25519.der ERR_BAD_DATA
# A DSA subject key under an RSA signature: the signature reads, the key does not.
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out "$work/dsap.pem"
openssl genpkey -paramfile "$work/dsap.pem" -out "$work/dsa.pem"
openssl req -new -key "$work/dsa.pem" -subj "/CN=dsa" -out "$work/dsa.csr"
openssl x509 -req -in "$work/dsa.csr" -CA rsa2048.der -CAform DER -CAkey "$work/rsa2048.pem" \
    -days "$days" -set_serial 0xD5A -sha256 -extfile "$work/v3.ext" -outform DER -out dsa.der 2>/dev/null
refused dsa.der ERR_BAD_DATA
# An EC key with explicit domain parameters instead of a named curve.
openssl ecparam -name prime256v1 -param_enc explicit -genkey -noout -out "$work/explicit.pem"
selfsign ec-explicit "$work/explicit.pem" 0xE0 -sha256
refused ec-explicit.der ERR_BAD_DATA
# Version 1: no [0] version field.
openssl req -new -key "$work/rsa2048.pem" -subj "/CN=v1" -out "$work/v1.csr"
openssl x509 -req -in "$work/v1.csr" -key "$work/rsa2048.pem" -days "$days" -set_serial 0x1 \
    -sha256 -outform DER -out version1.der 2>/dev/null
refused version1.der ERR_BAD_DATA
# An 8192-bit RSA signature (1024 bytes) does not fit the 512-byte signature buffer.
rsa_key rsa8192 8192
openssl req -new -key "$work/rsa2048.pem" -subj "/CN=signed by rsa8192" -out "$work/big.csr"
selfsign rsa8192-ca "$work/rsa8192.pem" 0x8192 -sha256
openssl x509 -req -in "$work/big.csr" -CA rsa8192-ca.der -CAform DER -CAkey "$work/rsa8192.pem" \
    -days "$days" -set_serial 0x8193 -sha256 -extfile "$work/v3.ext" -outform DER \
    -out rsa8192-signature.der 2>/dev/null
rm rsa8192-ca.der
refused rsa8192-signature.der ERR_BUFFER_TOO_SMALL
# One byte too many, one byte too few.
{ cat rsa2048.der; printf '\0'; } > trailing-byte.der
refused trailing-byte.der ERR_BAD_DATA
head -c $(( $(stat -c %s rsa2048.der) - 1 )) rsa2048.der > missing-byte.der
refused missing-byte.der ERR_BAD_DATA

mv "$manifest" expected.txt
