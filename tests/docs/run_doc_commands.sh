#!/usr/bin/env bash
# Runs every command README.md and docs/integrating.md give a reader (their ```sh blocks), as
# written, in a fresh clone of the source tree, in the documents' order; DIR, the documents'
# name for an install prefix, becomes a fresh folder (a Windows one for the blocks about the
# Windows build, a Linux one for the others). The recipe without presets runs as written (the
# Windows build) and, in a second fresh clone, without its toolchain file (the Linux build),
# as the guide says. After each block the harness checks what it made:
# - an installed tree: exactly the files the package checks expect (tests/package/
#   check_install.sh over the build folder), and no relative link of its documents that
#   leads nowhere (check_links.py); the same for the Windows zip the package block makes;
# - the example program built by a block: it lists the simulator's demo key, natively or
#   under Wine (the simulator standing in for the key maker's token library, copied into the
#   Linux tree's lib/ or found through WINEPATH).
# `bash scripts/test.sh` is the command this test is part of: it is checked to be what CI runs.
# An untagged block that starts with a command fails: a document's commands are tagged sh.
#   run_doc_commands.sh SOURCE_DIR VERSION MINIMUM_GLIBC
set -euo pipefail
source_dir=$(realpath "$1") version=$2 minimum_glibc=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
fail=0
clone=$work/clone
git clone -q "$source_dir" "$clone"
git -C "$clone" log --oneline -1
text=$(git -C "$clone" rev-parse --short=12 HEAD)
version_text=$version-dev+$text
linux_dir="" windows_dir=""

# The blocks of a document, one per line: "LINE<TAB>TAG<TAB>COMMANDS", the block's lines
# joined by the unit separator (backslash continuations kept as written).
blocks() {  # document
    python3 "$here/doc_blocks.py" "$1"
}

fresh_dir() {  # kind
    local dir
    dir=$(mktemp -d "$work/DIR-$1.XXXX")
    rmdir "$dir"
    echo "$dir"
}

check_tree() {  # what, tree
    if python3 "$here/check_links.py" "$2" >"$work/links.log"; then
        echo "ok: $1: $(tail -n 1 "$work/links.log" | sed 's/^ok: //')"
    else
        cat "$work/links.log"
        echo "FAIL: $1: links that lead nowhere"
        fail=1
    fi
}

check_install() {  # what, build folder, kind, man
    if bash "$source_dir/tests/package/check_install.sh" "$2" "$3" "$version" "$4" \
            "$minimum_glibc" "$version_text" >"$work/install.log" 2>&1; then
        echo "ok: $1: the installed tree holds exactly what is shipped"
    else
        cat "$work/install.log"
        echo "FAIL: $1: the installed tree differs"
        fail=1
    fi
}

check_example() {  # what, output
    if grep -qF "certificate serials: 2026000001|009A2026000002" <<<"$2"; then
        echo "ok: $1 lists the demo key and its certificates"
    else
        echo "$2"
        echo "FAIL: $1 did not list the demo key"
        fail=1
    fi
}

run_block() {  # document, line, commands, dir kind
    local document=$1 line=$2 commands=$3 kind=$4 dir="" output status
    # DIR: a fresh prefix for an install, else the last tree installed of that kind.
    if grep -qw DIR <<<"$commands"; then
        dir=$(fresh_dir "$kind")
        if ! grep -q 'cmake --install' <<<"$commands"; then
            if [ "$kind" = windows ]; then dir=$windows_dir; else dir=$linux_dir; fi
        fi
    fi
    local script
    script=$(sed "s|\bDIR\b|$dir|g" <<<"$commands")
    echo "=== $document:$line ($kind${dir:+, DIR=$dir}):"
    echo "$script" | sed 's/^/    /'
    set +e
    output=$(cd "$clone" && bash -euo pipefail -c "$script" 2>&1)
    status=$?
    set -e
    if [ $status -ne 0 ]; then
        echo "$output" | tail -n 30
        echo "FAIL: $document:$line exits $status"
        fail=1
        return
    fi
    echo "ok: $document:$line runs"
    # What the block made.
    if grep -q 'cmake --install' <<<"$commands"; then
        local build
        build=$(sed -n 's/.*cmake --install \([^ ]*\).*/\1/p' <<<"$commands")
        check_tree "$document:$line's tree" "$dir"
        if [ "$kind" = windows ]; then
            check_install "$document:$line" "$clone/$build" dll no-man
            windows_dir=$dir
        else
            check_install "$document:$line" "$clone/$build" so man
            linux_dir=$dir
        fi
    fi
    if grep -q -- '--target package' <<<"$commands"; then
        local zip
        zip=$(ls "$clone"/build/windows/package/PelloxAssistDll-*-win64.zip | grep -v -- -debug.zip)
        mkdir -p "$work/zip"
        (cd "$work/zip" && cmake -E tar xf "$zip")
        check_tree "the zip $(basename "$zip")" "$work/zip"
    fi
    case $commands in
        *build-example/list_keys*) check_example "$document:$line's example" "$output" ;;
        *"-o list_keys.exe"*)
            check_example "$document:$line's example under Wine" \
                "$(cd "$clone" && WINEPATH="Z:$clone/build/windows/sim" \
                    "$clone/build/windows/wine-run" ./list_keys.exe 2>&1 | tr -d '\r')" ;;
        *"-o list_keys "*)
            check_example "$document:$line's example" \
                "$(cd "$clone" && LD_LIBRARY_PATH="$linux_dir/lib" ./list_keys 2>&1)" ;;
    esac
}

for document in README.md docs/integrating.md; do
    while IFS=$'\t' read -r line tag commands; do
        commands=$(tr '\037' '\n' <<<"$commands")
        first=$(head -n 1 <<<"$commands" | awk '{print $1}')
        if [ "$tag" != sh ]; then
            if [ "$tag" = - ] && [ -n "$first" ] && command -v "$first" >/dev/null; then
                echo "FAIL: $document:$line: a block of commands not tagged sh"
                fail=1
            fi
            continue
        fi
        if [ "$commands" = "bash scripts/test.sh" ]; then
            if grep -qx 'exec bash scripts/test.sh' "$clone/.ci/run"; then
                echo "ok: $document:$line: bash scripts/test.sh is what CI runs (.ci/run)"
            else
                echo "FAIL: $document:$line: .ci/run does not run bash scripts/test.sh"
                fail=1
            fi
            continue
        fi
        kind=linux
        if grep -qiE 'mingw|windows' <<<"$commands"; then
            kind=windows
        fi
        # The Linux token library: the simulator, where the loader looks in the Linux tree.
        if [ -n "$linux_dir" ] && [ -f "$clone/build/linux-release/sim/libVxPelloxEBankCspV2.so" ]; then
            cp "$clone/build/linux-release/sim/libVxPelloxEBankCspV2.so" "$linux_dir/lib/"
        fi
        run_block "$document" "$line" "$commands" "$kind"
        if grep -q 'DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake' <<<"$commands"; then
            # The same recipe for Linux, as the guide says: without the toolchain file.
            linux_commands=$(sed -e 's| *-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake||' <<<"$commands")
            saved=$clone
            clone=$work/clone-linux
            git clone -q "$source_dir" "$clone"
            run_block "$document" "$line (without the toolchain file)" "$linux_commands" linux
            clone=$saved
            # Later blocks use the Linux tree of the presets, whose build holds the simulator.
        fi
    done < <(blocks "$clone/$document")
done
[ $fail -eq 0 ] && echo "ok: every command of README.md and docs/integrating.md runs as written"
exit $fail
