#!/usr/bin/env bash
# Makes the certificates of keyassist's certificate detail tests with the openssl CLI, and
# expected.txt, what OpenSSL itself reads from each. Run from anywhere; writes beside itself.
# Keys are made afresh on every run and not kept, except that the report scenario's public
# keys are written into report-keys.json (see tests/tools/).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A small CA that signs with chosen start and end dates ("openssl ca -startdate/-enddate").
mkdir -p "$work/new"
: > "$work/index.txt"
echo 1000 > "$work/serial"
cat > "$work/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
database = $work/index.txt
new_certs_dir = $work/new
serial = $work/serial
default_md = sha256
policy = any
unique_subject = no
preserve = yes
email_in_dn = no
x509_extensions = leaf
[any]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = optional
[leaf]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
[req]
distinguished_name = dn
prompt = no
x509_extensions = ca_ext
[dn]
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = keyCertSign
CNF

# req_config MASK: a request configuration whose names are encoded with string_mask MASK
# (default: PrintableString where it can; pkix: PrintableString or BMPString; utf8only).
req_config() {
    sed "s/^\[req\]$/[req]\nstring_mask = $1/" "$work/ca.cnf" > "$work/req-$1.cnf"
    echo "$work/req-$1.cnf"
}

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/ca.pem" 2>/dev/null
openssl req -new -x509 -config "$(req_config default)" -key "$work/ca.pem" \
    -subj "/C=CN/O=Pellox Test/CN=Pellox Tools Test CA" -days 36500 -out "$work/ca.crt"

# issue NAME KEYFILE MASK SUBJECT START END: a certificate signed by the CA with the given
# dates (YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ; OpenSSL writes UTCTime up to 2049 and
# GeneralizedTime from 2050, as DER certificates must).
issue() {
    local name=$1 key=$2 mask=$3 subject=$4 start=$5 end=$6
    openssl req -new -config "$(req_config "$mask")" -utf8 -key "$key" -subj "$subject" \
        -out "$work/$name.csr"
    openssl ca -config "$work/ca.cnf" -batch -notext -utf8 -cert "$work/ca.crt" \
        -keyfile "$work/ca.pem" -in "$work/$name.csr" -startdate "$start" -enddate "$end" \
        -out "$work/$name.crt" 2>/dev/null
    openssl x509 -in "$work/$name.crt" -outform DER -out "$name.der"
}

rsa_key() { openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$2" -out "$work/$1.pem" 2>/dev/null; }
ec_key() { openssl genpkey -algorithm EC -pkeyopt "ec_paramgen_curve:$2" -out "$work/$1.pem" 2>/dev/null; }

rsa_key rsa2048 2048
rsa_key rsa1024 1024
ec_key p256 prime256v1
ec_key p384 secp384r1

# Subject forms and both date forms.
issue cn-utf8 "$work/rsa2048.pem" utf8only "/C=CN/O=Pellox Test/CN=张伟 Zhang Wei" \
    260101000000Z 360101000000Z
issue cn-printable "$work/p256.pem" default "/C=CN/O=Pellox Test/CN=Support Desk 7" \
    990630235959Z 491231235959Z
issue cn-bmp "$work/p384.pem" pkix "/C=DE/O=Pellox Test/CN=Jürgen Müller" \
    20500101000000Z 20991231235959Z
issue no-cn "$work/rsa1024.pem" default "/C=CN/O=Pellox Test/OU=Operations" \
    261201120000Z 20551201120000Z
issue two-cn "$work/rsa2048.pem" default "/C=CN/O=Pellox Test/CN=First Name/CN=Second Name" \
    260101000000Z 360101000000Z

# The report scenario's certificates, for a report "today" of 2026-12-24: one expired, one
# expiring within 30 days (2027-01-03), one well within its dates, and an SM2 one. The
# scenario (tests/tools/) serves them beside their key pairs' public keys.
issue report-expired "$work/rsa2048.pem" default "/C=CN/O=Pellox Test/CN=Expired Login" \
    240101000000Z 261130235959Z
issue report-expiring "$work/p256.pem" utf8only "/C=CN/O=Pellox Test/CN=Expiring Login" \
    260103000000Z 270103120000Z
issue report-valid "$work/rsa1024.pem" utf8only "/C=CN/O=Pellox Test/CN=Valid Login" \
    260101000000Z 360101000000Z

# Names that no reader should take: the bytes of a real certificate changed in its subject
# (nothing checks a signature, so the certificate still decodes).
patch() {
    python3 - "$@" <<'PY'
import sys
src, dst, old, new = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3]), bytes.fromhex(sys.argv[4])
data = open(src, 'rb').read()
assert data.count(old) >= 1 and len(old) == len(new), (src, sys.argv[3])
open(dst, 'wb').write(data.replace(old, new, 1))
PY
}
utf8_cn=$(printf '张伟 Zhang Wei' | xxd -p | tr -d '\n')
# The CN value's first byte 0xE5 becomes 0xFF: not UTF-8.
len=$(printf '%02x' $(( ${#utf8_cn} / 2 )))
patch cn-utf8.der bad-utf8-cn.der "0c$len$utf8_cn" "0c${len}ff${utf8_cn:2}"
# The subject's last RDN is a SEQUENCE rather than a SET.
sdesk=$(printf 'Support Desk 7' | xxd -p | tr -d '\n')
patch cn-printable.der bad-rdn.der "311730150603550403130e$sdesk" "301730150603550403130e$sdesk"
# notAfter without its "Z", and notAfter in a thirteenth month.
patch cn-printable.der bad-time-form.der "170d3439313233313233353935395a" "170d34393132333132333539353930"
patch cn-printable.der bad-time-date.der "170d3439313233313233353935395a" "170d3439313333313233353935395a"

# expected.txt: OpenSSL's reading of each well-formed certificate.
type_name() {
    case $1 in
        PRINTABLESTRING) echo PrintableString ;; UTF8STRING) echo UTF8String ;;
        BMPSTRING) echo BMPString ;; *) echo "$1" ;;
    esac
}
# cn_columns FILE -subject|-issuer: the first CN's text and string type, or "-" "-".
cn_columns() {
    local line
    line=$(openssl x509 -inform DER -in "$1" -noout "$2" \
        -nameopt sep_multiline,utf8,sname,show_type,-esc_msb | grep -m1 '^ *CN=' || true)
    if [ -z "$line" ]; then
        printf -- '-\t-'
        return
    fi
    line=${line#*CN=}
    printf '%s\t%s' "${line#*:}" "$(type_name "${line%%:*}")"
}
moment() {
    date -u -d "$(openssl x509 -inform DER -in "$1" -noout "$2" | sed 's/^[a-zA-Z]*=//')" \
        '+%Y-%m-%d %H:%M:%S UTC'
}
forms() {
    openssl asn1parse -inform DER -in "$1" | grep -o 'UTCTIME\|GENERALIZEDTIME' | head -2 |
        sed 's/UTCTIME/UTCTime/;s/GENERALIZEDTIME/GeneralizedTime/' | tr '\n' ' '
}
key_columns() {
    local text bits
    text=$(openssl x509 -inform DER -in "$1" -noout -text)
    bits=$(sed -n 's/.*Public-Key: (\([0-9]*\) bit).*/\1/p' <<<"$text")
    if grep -q 'rsaEncryption' <<<"$text"; then
        printf 'RSA\t%s' "$bits"
    elif grep -q 'ASN1 OID: SM2' <<<"$text"; then
        printf 'SM2\t%s' "$bits"
    else
        printf 'EC %s\t%s' "$(sed -n 's/.*NIST CURVE: //p' <<<"$text")" "$bits"
    fi
}
# The serial's DER content in hex (these serials never have their top bit set).
serial() {
    local h
    h=$(openssl x509 -inform DER -in "$1" -noout -serial | sed 's/^serial=//')
    [ $(( ${#h} % 2 )) -eq 1 ] && h="0$h"
    echo "$h"
}
{
    echo "# What OpenSSL reads from each certificate, made by make-certs.sh; columns split by tabs:"
    echo "# file, subject CN, its string type, issuer CN, its string type, notBefore, its form,"
    echo "# notAfter, its form, key algorithm, key bits, serial (\"-\" for a name without a CN)."
    for f in cn-utf8 cn-printable cn-bmp no-cn two-cn report-expired report-expiring report-valid; do
        read -r before_form after_form <<<"$(forms "$f.der")"
        printf '%s.der\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$f" \
            "$(cn_columns "$f.der" -subject)" "$(cn_columns "$f.der" -issuer)" \
            "$(moment "$f.der" -startdate)" "$before_form" "$(moment "$f.der" -enddate)" \
            "$after_form" "$(key_columns "$f.der")" "$(serial "$f.der")"
    done
} > expected.txt

# The report scenario: the certificates above beside public keys made from their own keys
# (or, where a test wants a mismatch, from another certificate's).
modulus() { openssl x509 -inform DER -in "$1" -noout -modulus | sed 's/^Modulus=//'; }
point() {
    openssl x509 -inform DER -in "$1" -noout -pubkey | openssl pkey -pubin -noout -text |
        sed -n '/^pub:/,/^[A-Z]/p' | grep -E '^ +[0-9a-f:]+$' | tr -d ' :\n' | tr a-f A-F |
        sed 's/^04//'
}
p256=$(point report-expiring.der)
cat > ../report.json <<JSON
{
  "comment": "keyassist's certificate report, made by certs/make-certs.sh; read with a report day of 2026-12-24.",
  "keys": [
    {
      "serial": "PXCERTS0001", "pin": "135790", "maxTries": 10, "triesLeft": 3, "pinFlag": 0,
      "containers": [
        {
          "id": "0x3001", "name": "Expired", "keyState1": 7, "keyState2": 0,
          "cert1": {"file": "certs/report-expired.der"},
          "publicKey1": {"rsa": {"modulus": "$(modulus report-expired.der)", "exponent": "010001"}}
        },
        {
          "id": "0x3002", "name": "Expiring", "keyState1": 0, "keyState2": 7,
          "cert2": {"file": "certs/report-expiring.der"},
          "publicKey2": {"curve": "0x103", "x": "${p256:0:64}", "y": "${p256:64:64}"}
        },
        {
          "id": "0x3003", "name": "Broken", "keyState1": 7, "keyState2": 7,
          "cert2": {"file": "../data/certs/rsa-pss.der"},
          "cert1": {"file": "certs/report-valid.der"},
          "publicKey1": {"rsa": {"modulus": "$(modulus report-valid.der)", "exponent": "010001"}}
        }
      ]
    },
    {
      "serial": "PXCERTS0002", "pin": "135790", "maxTries": 10, "triesLeft": 0, "pinFlag": 1,
      "containers": [
        {
          "id": "0x3101", "name": "Mismatch", "keyState1": 7, "keyState2": 0,
          "cert1": {"file": "certs/report-valid.der"},
          "publicKey1": {"rsa": {"modulus": "$(modulus report-expired.der)", "exponent": "010001"}}
        },
        {
          "id": "0x3102", "name": "Later", "keyState1": 0, "keyState2": 7,
          "cert2": {"file": "certs/cn-bmp.der"}
        },
        {
          "id": "0x3103", "name": "Nameless", "keyState1": 7, "keyState2": 0,
          "cert1": {"file": "certs/no-cn.der"}
        }
      ]
    },
    {
      "serial": "PXCERTS000", "pin": "135790", "maxTries": 10, "triesLeft": 10, "pinFlag": 0,
      "comment": "listed after PXCERTS0001, whose serial begins with this one's",
      "containers": [
        {
          "id": "0x3201", "name": "Shadowed", "keyState1": 0, "keyState2": 7,
          "cert2": {"file": "certs/two-cn.der"}
        }
      ]
    },
    {
      "serial": "", "pin": "135790", "maxTries": 10, "triesLeft": 10, "pinFlag": 0,
      "comment": "an empty serial: it begins every serial, yet names no key to the exports",
      "containers": []
    }
  ]
}
JSON
