#!/usr/bin/env bash
# Builds the shipped binaries as an integrator building from source without the presets would:
# CMake's Unix Makefiles generator, tests off, in a fresh build folder outside the source tree,
# then checks the release files named (the stripped binaries and their debug files) were made
# and that `cmake --install` installs from that build, which needs nothing the target did not
# build.
#   check_generator.sh SOURCE_DIR FILE... [-- CMAKE_ARGUMENTS...]
set -euo pipefail
source_dir=$1
shift
files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    files+=("$1")
    shift
done
[ $# -eq 0 ] || shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cmake -S "$source_dir" -B "$work/build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
        -DPELLOX_TESTS=OFF "$@" >"$work/log" 2>&1 ||
   ! cmake --build "$work/build" --target pellox_release_binaries -j 8 >>"$work/log" 2>&1; then
    tail -n 30 "$work/log"
    echo "FAIL: the Unix Makefiles build of the release binaries failed"
    exit 1
fi
fail=0
for file in "${files[@]}"; do
    if [ ! -s "$work/build/release/$file" ]; then
        echo "FAIL: the Unix Makefiles build made no release/$file"
        fail=1
    else
        echo "ok: release/$file made with Unix Makefiles"
    fi
done
if ! cmake --install "$work/build" --prefix "$work/tree" >"$work/install.log" 2>&1; then
    tail -n 5 "$work/install.log"
    echo "FAIL: cmake --install fails after the Unix Makefiles build of pellox_release_binaries"
    fail=1
else
    echo "ok: cmake --install installs $(cd "$work/tree" && find . -type f | wc -l) files after it"
fi
exit $fail
