#!/usr/bin/env bash
# Makes hostile-cn.der with the openssl CLI: a self-signed RSA-2048 certificate whose subject
# (and so issuer) common name, a UTF8String, holds a title change ended by BEL, a screen erase,
# the C1 control CSI (U+009B), the right-to-left override (U+202E) and a tab. Run from
# anywhere; writes beside itself.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
cn=$(printf 'Evil\x1b]0;pwned\x07\x1b[2J\xc2\x9b31m\xe2\x80\xaeRTL\tEND')
printf '[req]\ndistinguished_name = dn\nprompt = no\nstring_mask = utf8only\nutf8 = yes\nx509_extensions = leaf\n[leaf]\nbasicConstraints = CA:FALSE\n[dn]\nCN = %s\n' \
    "$cn" > "$work/req.cnf"
openssl req -new -x509 -config "$work/req.cnf" -key "$work/key.pem" -days 3650 -outform DER \
    -out hostile-cn.der
