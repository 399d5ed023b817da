#!/usr/bin/env bash
# Makes the Linux release archives of a build tree with CPack and checks them: each holds exactly
# what `cmake --install` installs of its component (main: the tree without its debug files;
# debug: only them), the library's links as links, and SHA256SUMS beside them checks both.
#   check_tarball.sh BUILD_DIR VERSION OUT_DIR
set -euo pipefail
build=$1 version=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
name=PelloxAssistDll-$version-linux-x86_64
fail=0
for component in main debug; do
    archive=$out/$name.tar.gz
    [ $component = main ] || archive=$out/$name-$component.tar.gz
    if [ ! -f "$archive" ]; then
        echo "FAIL: no $(basename "$archive")"
        fail=1
        continue
    fi
    cmake --install "$build" --prefix "$out/$component" --component $component >/dev/null
    want=$(cd "$out/$component" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
    actual=$(tar tzf "$archive" | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
    if [ "$want" != "$actual" ]; then
        echo "FAIL: $(basename "$archive") is not the installed $component component (< installed, > archive)"
        diff <(echo "$want") <(echo "$actual") || true
        fail=1
    else
        echo "ok: $(basename "$archive") holds the $component component: $(echo "$actual" | wc -l) files"
    fi
done
links=$(tar tvzf "$out/$name.tar.gz" | grep -c '^l.* lib/libPelloxAssistDll\.so' || true)
if [ "$links" != 2 ]; then
    echo "FAIL: the archive holds $links of the library's two links as links"
    fail=1
fi
if (cd "$out" && sha256sum -c SHA256SUMS) && [ "$(wc -l <"$out/SHA256SUMS")" = 2 ]; then
    echo "ok: SHA256SUMS checks both archives"
else
    echo "FAIL: SHA256SUMS does not check the two archives"
    fail=1
fi
exit $fail
