#!/usr/bin/env bash
# Makes the certificates served on simulated keys by the certificate export tests, with the
# openssl CLI. Run from anywhere; writes beside itself. Keys are made afresh on every run;
# only the DER files and these tables are kept:
#   serials.txt      file, then the serialNumber INTEGER's content bytes in hex as encoded
#                    (from openssl asn1parse; "x509 -serial" would drop a leading 00)
#   public-keys.txt  file, then the public key of the key pair that signed it, read from the
#                    private key itself: "rsa MODULUS EXPONENT", "sm2 X Y" or "curve CODE X Y"
#   serials-key.json a simulator scenario: one key holding the serial fixtures that read
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

days=7300
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n' > "$work/v3.ext"
serials=serials.txt.new
keys=public-keys.txt.new
echo "# file serial-content-hex (made by make-on-key-certs.sh)" > "$serials"
echo "# file kind numbers... (made by make-on-key-certs.sh, from each private key)" > "$keys"

# selfsign NAME KEYFILE SERIAL [openssl req options...]: a self-signed v3 certificate.
selfsign() {
    local name=$1 key=$2 serial=$3
    shift 3
    openssl req -new -x509 -key "$key" -subj "/C=CN/O=Pellox Test/CN=$name" -days "$days" \
        -set_serial "$serial" -outform DER -out "$name.der" "$@"
}

# serial_content FILE: the content bytes of the certificate's serialNumber INTEGER, the first
# INTEGER at depth 2, as openssl asn1parse locates it.
serial_content() {
    local line off hl len
    line=$(openssl asn1parse -inform DER -in "$1" | grep -m1 'd=2 .*prim: INTEGER')
    off=$(sed -E 's/^ *([0-9]+):.*/\1/' <<<"$line")
    hl=$(sed -E 's/.*hl= *([0-9]+).*/\1/' <<<"$line")
    len=$(sed -E 's/.* l= *([0-9]+).*/\1/' <<<"$line")
    tail -c +$((off + hl + 1)) "$1" | head -c "$len" | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F
}

# random_hex N FIRST: N bytes of hex whose first byte is FIRST.
random_hex() { echo "$2$(openssl rand -hex $(($1 - 1)) | tr -d '\n' | tr a-f A-F)"; }

# The serial fixtures: signed with one P-256 key (ECDSA with SHA-256), keeping them small.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$work/signer.pem"
serial_cert() {
    selfsign "$1" "$work/signer.pem" "$2" -sha256
    echo "$1.der $(serial_content "$1.der")" >> "$serials"
}
serial_cert serial-010a 0x010A
serial_cert serial-00c351 0xC351           # top bit set: DER puts 00 in front
serial_cert serial-05 5
serial_cert serial-7f01 0x7F01
serial_cert serial-008f12 0x8F12
serial_cert serial-negative -4660          # two's complement: ED CC
serial_cert serial-300-bytes "0x$(random_hex 300 5A)"   # its text passes 512 characters
for part in a b c; do                                  # three of them join past 256
    serial_cert "serial-100-bytes-$part" "0x$(random_hex 100 3C)"
done
serial_cert serial-4096-bytes "0x$(random_hex 4096 11)" # the largest that is read
serial_cert serial-4097-bytes "0x$(random_hex 4096 A5)" # 00 in front: 4097 bytes, too long
# A certificate with its last byte cut off.
head -c -1 serial-05.der > truncated.der

# Key-pair fixtures: certificates signed by the key they carry.
sm2() {
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -out "$work/$1.pem"
    selfsign "$1" "$work/$1.pem" "$2" -sm3 -sigopt distid:1234567812345678
}
rsa() {
    openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$2" -out "$work/$1.pem"
    selfsign "$1" "$work/$1.pem" "$3" -sha256
}
sm2 sm2-a 0x5301
sm2 sm2-b 0x5302
rsa rsa1024 1024 0x1024
rsa rsa1536 1536 0x1536
rsa rsa2048 2048 0x2048
rsa rsa4096 4096 0x4096
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$work/p256.pem"
selfsign p256 "$work/p256.pem" 0x256 -sha256

# The public key of a private key file, read by openssl.
point_of() {
    openssl pkey -in "$1" -noout -text | sed -n '/^pub:/,/^[A-Z]/p' |
        grep -E '^ +[0-9a-f:]+$' | tr -d ' :\n' | tr a-f A-F
}
for name in sm2-a sm2-b p256; do
    point=$(point_of "$work/$name.pem")
    point=${point#04}
    half=$((${#point} / 2))
    case $name in
        p256) echo "$name.der curve 0x103 ${point:0:half} ${point:half}" >> "$keys" ;;
        *) echo "$name.der sm2 ${point:0:half} ${point:half}" >> "$keys" ;;
    esac
done
for name in rsa1024 rsa1536 rsa2048 rsa4096; do
    modulus=$(openssl rsa -in "$work/$name.pem" -noout -modulus | sed 's/^Modulus=//')
    echo "$name.der rsa $modulus 010001" >> "$keys"
done
# Each certificate carries exactly its own key.
for name in sm2-a sm2-b p256 rsa1024 rsa1536 rsa2048 rsa4096; do
    cmp <(openssl pkey -in "$work/$name.pem" -pubout -outform DER) \
        <(openssl x509 -inform DER -in "$name.der" -noout -pubkey | openssl pkey -pubin -outform DER)
done

for name in sm2-a sm2-b p256 rsa1024 rsa1536 rsa2048 rsa4096; do
    echo "$name.der $(serial_content "$name.der")" >> "$serials"
done
mv "$serials" serials.txt
mv "$keys" public-keys.txt

# The serial fixtures that read, on one key: two to a container, in file order.
{
    echo '{"comment": "made by make-on-key-certs.sh", "keys": [{"serial": "PXSERIALS", "pin": "135790", "containers": ['
    files=(serial-010a serial-00c351 serial-05 serial-7f01 serial-008f12 serial-negative
        serial-300-bytes serial-100-bytes-a serial-100-bytes-b serial-100-bytes-c)
    for ((i = 0; i < ${#files[@]}; i += 2)); do
        [ "$i" -gt 0 ] && echo ','
        printf '  {"keyState1": 7, "keyState2": 7, "cert2": {"file": "%s.der"}, "cert1": {"file": "%s.der"}}' \
            "${files[i]}" "${files[i + 1]}"
    done
    echo ''
    echo ']}]}'
} > serials-key.json
