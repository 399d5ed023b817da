#!/usr/bin/env bash
# Makes the simulator's built-in demo key: an RSA-2048 key pair and an SM2 key pair, a
# self-signed certificate of each (DER, committed beside this script), and
# sim/scenarios/demo.json, which the simulator embeds at build time as its built-in demo.
# The public-key fields of the scenario are taken from the key pairs, then checked against
# the certificates: each certificate carries exactly its key pair's public key.
# Usage: sim/demo/make-demo-certs.sh  (needs openssl with SM2; rewrites the files)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out_json="$here/../scenarios/demo.json"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

days=7300
serial_rsa=0x2026000001
serial_sm2=0x9A2026000002  # high bit set: DER puts a 00 byte before it

# RSA-2048, public exponent 65537, SHA-256 signature.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:65537 \
    -out "$work/rsa.key" 2>/dev/null
openssl req -x509 -new -key "$work/rsa.key" -sha256 -days "$days" -set_serial "$serial_rsa" \
    -subj "/C=CN/O=Pellox Simulator/CN=PX2026000001 RSA" -outform DER -out "$here/demo-rsa2048.der"

# SM2 key pair, SM2-with-SM3 signature.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -out "$work/sm2.key" 2>/dev/null
openssl req -x509 -new -key "$work/sm2.key" -sm3 -days "$days" -set_serial "$serial_sm2" \
    -subj "/C=CN/O=Pellox Simulator/CN=PX2026000001 SM2" -outform DER -out "$here/demo-sm2.der"

# Public key of each key pair, and of each certificate: they must be the same.
for k in rsa sm2; do
    cert="$here/demo-rsa2048.der"
    [ "$k" = sm2 ] && cert="$here/demo-sm2.der"
    openssl pkey -in "$work/$k.key" -pubout -outform DER -out "$work/$k.key.spki"
    openssl x509 -inform DER -in "$cert" -noout -pubkey | openssl pkey -pubin -outform DER -out "$work/$k.cert.spki"
    cmp "$work/$k.key.spki" "$work/$k.cert.spki"
done

upper() { tr 'a-f' 'A-F'; }
# RSA: modulus (no leading zero byte) and exponent from the key pair.
modulus=$(openssl rsa -in "$work/rsa.key" -noout -modulus | sed 's/^Modulus=//' | upper)
[ "$modulus" = "$(openssl x509 -inform DER -in "$here/demo-rsa2048.der" -noout -modulus | sed 's/^Modulus=//' | upper)" ]
[ "${#modulus}" -eq 512 ]
openssl rsa -in "$work/rsa.key" -noout -text 2>/dev/null | grep -q '^publicExponent: 65537 (0x10001)'
exponent=010001
# SM2: the uncompressed point 04 || X || Y ends the SubjectPublicKeyInfo.
point=$(tail -c 65 "$work/sm2.key.spki" | od -An -v -tx1 | tr -d ' \n' | upper)
[ "${point:0:2}" = 04 ]
sm2_x=${point:2:64}
sm2_y=${point:66:64}

cert_rsa=$(base64 -w0 "$here/demo-rsa2048.der")
cert_sm2=$(base64 -w0 "$here/demo-sm2.der")

cat > "$out_json" <<JSON
{
  "comment": "Built-in demo key of the token library simulator, made by sim/demo/make-demo-certs.sh. Certificate serials: container 0x2001 key type 1 (RSA-2048) 2026000001, container 0x2002 key type 2 (SM2) 009A2026000002.",
  "keys": [
    {
      "slot": 1,
      "serial": "PX2026000001",
      "pin": "135790",
      "maxTries": 10,
      "triesLeft": 10,
      "pinFlag": 0,
      "containers": [
        {
          "id": "0x2001",
          "name": "PX-RSA-Sign",
          "keyState1": 7,
          "keyState2": 0,
          "cert1": { "base64": "$cert_rsa" },
          "publicKey1": { "rsa": { "modulus": "$modulus", "exponent": "$exponent" } }
        },
        {
          "id": "0x2002",
          "name": "PX-SM2-Sign",
          "keyState1": 0,
          "keyState2": 7,
          "cert2": { "base64": "$cert_sm2" },
          "publicKey2": { "sm2": { "x": "$sm2_x", "y": "$sm2_y" } }
        }
      ]
    }
  ]
}
JSON
echo "wrote $here/demo-rsa2048.der, $here/demo-sm2.der, $out_json"
