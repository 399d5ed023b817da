#!/usr/bin/env bash
# The pkg-config file of a build tree: its Version is the version text, which pkg-config
# compares as at least the numeric version and below the next one.
#   check_pkgconfig.sh BUILD_DIR VERSION_TEXT VERSION
set -euo pipefail
build=$1 text=$2 version=$3
export PKG_CONFIG_PATH=$build PKG_CONFIG_LIBDIR=$build
fail=0
got=$(pkg-config --modversion PelloxAssistDll)
if [ "$got" != "$text" ]; then
    echo "FAIL: pkg-config gives version '$got', not '$text'"
    fail=1
else
    echo "ok: pkg-config gives version $got"
fi
IFS=. read -r major minor patch <<<"$version"
# query, whether it must hold
for case in "--atleast-version=$version yes" "--atleast-version=$major.$minor yes" \
            "--atleast-version=$major.$minor.$((patch + 1)) no" \
            "--max-version=$major.$((minor + 1)).0 yes" "--exact-version=$text yes"; do
    read -r query want <<<"$case"
    if pkg-config "$query" PelloxAssistDll; then got=yes; else got=no; fi
    if [ "$got" != "$want" ]; then
        echo "FAIL: pkg-config $query answers $got"
        fail=1
    else
        echo "ok: pkg-config $query: $got"
    fi
done
exit $fail
