#!/usr/bin/env bash
# Runs docs/releasing.md's recipe for a key in a PKCS#11 token, and its command that verifies a
# signature, as written: the token is SoftHSM's (a fresh one in a temporary SOFTHSM2_CONF
# folder), holding a throwaway code-signing key made here with openssl; the document's
# placeholders become this token's (MODULE.so: SoftHSM's module, CHAIN.pem: the signer's
# certificate and its CA, KEY-LABEL: the key's label in the token, PIN: a file holding the
# token's PIN, CA.pem: the CA). The recipe signs PelloxAssistDll.dll and, as the document
# says, the same for keyassist.exe and VxPelloxEBankCspV2.dll. Each signed file must verify
# against the CA (the verify command as written, over the archive's layout, bin/ and trace/)
# and differ from its unsigned twin only by the signature.
#   run_signing_commands.sh DOCUMENT RELEASE_DIR
#   run_signing_commands.sh DOCUMENT --tree TREE
# RELEASE_DIR is a Windows build's release/ folder: the recipe's signing command runs on a copy
# of it (the recipe's cmake commands are what builds that folder). With --tree, in a clone of
# the source whose windows preset may be built, the whole recipe runs there, cmake and all.
set -euo pipefail
document=$(realpath "$1") tree="" release_dir=""
if [ "$2" = --tree ]; then
    tree=$(realpath "$3")
else
    release_dir=$(realpath "$2")
fi
here=$(cd "$(dirname "$0")" && pwd)
python=${PELLOX_PYTHON:-python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

recipe=$("$python" "$here/doc_block.py" "$document" -pkcs11engine)
verify=$("$python" "$here/doc_block.py" "$document" "osslsigncode verify")

# The token, its key and the key's certificate chain.
keys=$work/keys
mkdir -p "$keys/tokens"
export SOFTHSM2_CONF=$keys/softhsm2.conf
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
    "$keys/tokens" >"$SOFTHSM2_CONF"
label=pellox-test-signer signer="PelloxAssistDll test signer"
(
    cd "$keys"
    umask 077
    openssl rand -hex 8 >pin
    softhsm2-util --init-token --free --label "PelloxAssistDll test token" --pin "$(cat pin)" \
        --so-pin "$(openssl rand -hex 8)" >/dev/null
    bash "$here/../release/make_signing_keys.sh" . "$signer"
    cat sign.pem ca.pem >chain.pem
    openssl pkcs8 -topk8 -nocrypt -in sign.key -out sign.p8
    softhsm2-util --import sign.p8 --token "PelloxAssistDll test token" --label "$label" \
        --id 01 --pin "$(cat pin)" >/dev/null
    rm sign.key sign.p8
)

# The placeholders, in the document's words.
substitute() {
    sed -e "s|MODULE\.so|/usr/lib/softhsm/libsofthsm2.so|g" -e "s|CHAIN\.pem|$keys/chain.pem|g" \
        -e "s|KEY-LABEL|$label|g" -e "s|\bPIN\b|$keys/pin|g" -e "s|CA\.pem|$keys/ca.pem|g"
}
sign=$(grep '^osslsigncode sign ' <<<"$recipe" | substitute)
if [ -z "$sign" ]; then
    echo "FAIL: the recipe has no osslsigncode sign command"
    exit 1
fi
if [ -n "$tree" ]; then
    dir=$tree
    release_dir=$tree/build/windows/release
    script=$(substitute <<<"$recipe")
else
    # The build's release folder, copied where the recipe's paths lead.
    dir=$work/tree
    mkdir -p "$dir/build/windows/release"
    cp "$release_dir"/*.dll "$release_dir"/*.exe "$dir/build/windows/release/"
    release_dir=$dir/build/windows/release
    script=$sign
fi
for file in PelloxAssistDll.dll keyassist.exe VxPelloxEBankCspV2.dll; do
    [ "$file" = PelloxAssistDll.dll ] || script=$(sed "s|PelloxAssistDll\.dll|$file|g" <<<"$sign")
    echo "=== in $dir:"
    echo "$script" | sed 's/^/    /'
    if ! (cd "$dir" && bash -euo pipefail -c "$script" </dev/null) >"$work/sign.log" 2>&1; then
        sed 's/^/    /' "$work/sign.log"
        echo "FAIL: the recipe does not sign $file"
        fail=1
        continue
    fi
    echo "ok: the recipe signs $file with the token's key"
    # The archive's layout, for the verify command.
    unpacked=$work/unpacked
    folder=bin
    [ "$file" = VxPelloxEBankCspV2.dll ] && folder=trace
    mkdir -p "$unpacked/$folder"
    cp "$dir/$file" "$unpacked/$folder/$file"
    check=$(substitute <<<"$verify" | sed "s|bin/PelloxAssistDll\.dll|$folder/$file|g")
    if (cd "$unpacked" && bash -euo pipefail -c "$check") >"$work/verify.log" 2>&1 &&
            grep -qF "CN=$signer" "$work/verify.log"; then
        echo "ok: $folder/$file: its signature, by the token's key, verifies against the CA"
    else
        sed 's/^/    /' "$work/verify.log"
        echo "FAIL: $folder/$file: no signature by the token's key that verifies against the CA"
        fail=1
    fi
    "$python" "$here/../release/pe_signature_diff.py" "$release_dir/$file" "$dir/$file" || fail=1
done
[ $fail -eq 0 ] && echo "ok: the PKCS#11 recipe and the verify command run as written"
exit $fail
