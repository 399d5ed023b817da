#!/usr/bin/env bash
# Builds the release of the source tree's HEAD as docs/releasing.md says and checks it:
#  - reproducible: two fresh clones at the one release path, built one after the other (a pause
#    between, so no clock can hide), give byte-identical archives, Windows and Linux; a third
#    clone in another folder gives the same Linux archives. On a difference, diffoscope shows it.
#  - signed: the second clone built again with a code-signing key made here (a throwaway CA and
#    certificate): every shipped PE file verifies against that CA, differs from its unsigned twin
#    only by the signature, SHA256SUMS checks, and an integrator's program runs under Wine
#    against the signed DLL and the simulator.
#  - the recipe for a key in a PKCS#11 token signs the same build's binaries with a SoftHSM key.
#   check_release.sh SOURCE_DIR WORK_DIR [RELEASE_PATH]
# The builds, the verification and the checksums run the commands of docs/releasing.md as
# written, read from it (CMAKE_BUILD_PARALLEL_LEVEL sets their parallelism); KEY.p12, PASSWORD
# and CA.pem become the throwaway key's files, bin/PelloxAssistDll.dll each shipped PE file.
set -euo pipefail
source_dir=$(realpath "$1")
work=$(realpath -m "$2")
release_path=${3:-/tmp/PelloxAssistDll}
here=$(cd "$(dirname "$0")" && pwd)
python=${PELLOX_PYTHON:-/usr/bin/python3}
commit=$(git -C "$source_dir" rev-parse HEAD)
rm -rf "$work"
mkdir -p "$work"
# One release build at a time on this machine: the release path is shared.
exec 9>"$release_path.lock"
flock 9
fail=0

# The commands docs/releasing.md gives: its sh block holding TEXT (the source tree's copy).
guide() {  # text
    "$python" "$here/../docs/doc_block.py" "$source_dir/docs/releasing.md" "$1"
}
release_build=$(guide "--preset linux-release")
signed_build=$(guide "-DPELLOX_SIGN_PKCS12=KEY.p12")
verify=$(guide "osslsigncode verify")
checksums=$(guide "sha256sum -c")
# Each command of the release build is one of a preset built here.
if grep -vE -- '--preset (windows|linux-release) ' <<<"$release_build"; then
    echo "FAIL: docs/releasing.md's release build has a command above that this check does not run"
    exit 1
fi

# A fresh clone of the commit at PATH, built as a release: the Windows archives (unless
# linux-only) and the Linux archives, copied with SHA256SUMS into OUT/windows and OUT/linux.
build_release() {  # path out [linux-only]
    local path=$1 out=$2 only=${3:-}
    rm -rf "$path"
    git clone --quiet --no-checkout "$source_dir" "$path"
    git -C "$path" checkout --quiet "$commit"
    local presets=(linux-release)
    [ -n "$only" ] || presets=(windows linux-release)
    for preset in "${presets[@]}"; do
        echo "=== $path: $preset"
        if ! (cd "$path" && bash -euo pipefail -c \
                "$(grep -E -- "--preset $preset " <<<"$release_build")") \
                >"$out.$preset.log" 2>&1; then
            tail -n 30 "$out.$preset.log"
            echo "FAIL: the $preset release build in $path failed"
            exit 1
        fi
        local kind=linux
        [ "$preset" = windows ] && kind=windows
        mkdir -p "$out/$kind"
        find "$path/build/$preset/package" -maxdepth 1 -type f -exec cp {} "$out/$kind/" \;
    done
}

# Compares two folders of archives file by file; diffoscope shows what differs.
compare() {  # what first second
    local what=$1 first=$2 second=$3 file
    local names
    names=$(cd "$first" && ls)
    if [ "$names" != "$(cd "$second" && ls)" ]; then
        echo "FAIL: $what: not the same archives: $(echo $names) / $(cd "$second" && echo *)"
        fail=1
        return
    fi
    for file in $names; do
        if cmp -s "$first/$file" "$second/$file"; then
            echo "ok: $what: $file identical ($(sha256sum <"$first/$file" | cut -c1-16))"
        else
            echo "FAIL: $what: $file differs"
            diffoscope --no-progress --max-report-size 200000 --text - \
                "$first/$file" "$second/$file" | head -n 200 || true
            fail=1
        fi
    done
}

build_release "$release_path" "$work/first"
sleep 2
build_release "$release_path" "$work/second"
compare "two clones at $release_path" "$work/first/windows" "$work/second/windows"
compare "two clones at $release_path" "$work/first/linux" "$work/second/linux"
elsewhere=$work/another/folder/PelloxAssistDll
build_release "$elsewhere" "$work/elsewhere" linux-only
compare "a clone in $elsewhere" "$work/first/linux" "$work/elsewhere/linux"
rm -rf "$elsewhere"

# Signing, on the second clone's Windows build.
keys=$work/keys
mkdir -p "$keys"
(
    cd "$keys"
    umask 077
    openssl rand -hex 24 >password
    bash "$here/make_signing_keys.sh" . "PelloxAssistDll test signer"
    openssl pkcs12 -export -inkey sign.key -in sign.pem -certfile ca.pem \
        -passout file:password -out sign.p12
    rm sign.key
)
build=$release_path/build/windows
echo "=== $release_path: windows, signed"
if ! (cd "$release_path" && bash -euo pipefail -c "$(sed -e "s|=KEY\.p12\b|=$keys/sign.p12|" \
          -e "s|=PASSWORD\b|=$keys/password|" <<<"$signed_build")") >"$work/signed.log" 2>&1; then
    tail -n 30 "$work/signed.log"
    echo "FAIL: the signed package build failed"
    exit 1
fi
if grep -qF "$(cat "$keys/password")" "$work/signed.log" "$build/CMakeCache.txt" \
        "$build/CPackConfig.cmake"; then
    echo "FAIL: the signing password appears in the build's log or configuration"
    fail=1
fi
if (cd "$build/package" && bash -euo pipefail -c "$checksums"); then
    echo "ok: SHA256SUMS checks the signed archives"
else
    echo "FAIL: SHA256SUMS does not check the signed archives"
    fail=1
fi
signed=$work/signed unsigned=$work/unsigned
mkdir -p "$signed" "$unsigned"
version_zip=$(basename "$(ls "$build"/package/*-win64.zip)")
(cd "$signed" && cmake -E tar xf "$build/package/$version_zip")
(cd "$unsigned" && cmake -E tar xf "$work/second/windows/$version_zip")
pe_files=$(cd "$signed" && find . -name '*.dll' -o -name '*.exe' | sed 's|^\./||' | LC_ALL=C sort)
for want in bin/PelloxAssistDll.dll bin/keyassist.exe trace/VxPelloxEBankCspV2.dll; do
    grep -qxF "$want" <<<"$pe_files" || { echo "FAIL: no $want in the signed archive"; fail=1; }
done
for file in $pe_files; do
    if (cd "$signed" && bash -euo pipefail -c "$(sed -e "s|CA\.pem|$keys/ca.pem|" \
            -e "s|bin/PelloxAssistDll\.dll|$file|" <<<"$verify")") >"$work/verify.log" 2>&1; then
        echo "ok: $file: the signature verifies against the test CA"
    else
        sed 's/^/    /' "$work/verify.log"
        echo "FAIL: $file: no signature that verifies against the test CA"
        fail=1
    fi
    "$python" "$here/pe_signature_diff.py" "$unsigned/$file" "$signed/$file" || fail=1
done
# The debug archive holds no PE file: it is the unsigned one.
debug_zip=${version_zip%.zip}-debug.zip
if cmp -s "$build/package/$debug_zip" "$work/second/windows/$debug_zip"; then
    echo "ok: $debug_zip is unchanged by signing"
else
    echo "FAIL: $debug_zip changed when signing"
    fail=1
fi
version=${version_zip#PelloxAssistDll-}
version=${version%-win64.zip}
# The program prints the header's numeric version; the archive's name carries the version text.
version=${version%%[-+]*}
bash "$source_dir/tests/consumer/consume.sh" mingw "$build" "$build/sim" "$version" \
    "$build/package/$version_zip" || fail=1
WINEPREFIX="$build/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
# The recipe for a key in a PKCS#11 token, whole and as written, in the same clone: its release
# binaries are built, unsigned (signing with the PKCS#12 file happens while packaging).
bash "$here/../docs/run_signing_commands.sh" "$release_path/docs/releasing.md" \
    --tree "$release_path" || fail=1
rm -rf "$release_path"
exit $fail
