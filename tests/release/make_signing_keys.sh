#!/usr/bin/env bash
# Makes a throwaway CA and a code-signing certificate it issues, for the signing tests: in DIR,
# ca.pem, sign.pem and the signer's key sign.key (the CA's key is not kept). Made at test time
# and valid for two days; never a key of the project's.
#   make_signing_keys.sh DIR SIGNER-NAME
set -euo pipefail
dir=$1 signer=$2
mkdir -p "$dir"
cd "$dir"
umask 077
openssl req -x509 -newkey rsa:3072 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=PelloxAssistDll test CA" -addext basicConstraints=critical,CA:true \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:3072 -nodes -keyout sign.key -out sign.csr -subj "/CN=$signer" 2>/dev/null
printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    >sign.ext
openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile sign.ext -out sign.pem 2>/dev/null
rm ca.key sign.csr
