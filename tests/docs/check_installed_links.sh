#!/usr/bin/env bash
# Installs a build tree into a fresh prefix (or unpacks an archive) and checks that no relative
# link of its documents leads to a file that is not there.
#   check_installed_links.sh PYTHON CHECK_LINKS BUILD_DIR [ARCHIVE]
set -euo pipefail
python=$1 links=$2 build=$3 archive=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$archive" ]; then
    (cd "$work" && cmake -E tar xf "$archive")
    echo "unpacked $(basename "$archive")"
else
    cmake --install "$build" --prefix "$work" >/dev/null
    echo "installed $build"
fi
"$python" "$links" "$work"
