#!/usr/bin/env bash
# Checks the bill of materials a build tree installs (the main component, as an archive holds
# it) against the CycloneDX 1.5 JSON schema and THIRD-PARTY-NOTICES. The schema comes from the
# npm package @cyclonedx/cyclonedx-library (pinned), fetched once into the build tree. The build
# is of the source tree's HEAD, whose commit the bill must name.
#   check_sbom.sh BUILD_DIR (Windows|Linux) SOURCE_DIR PYTHON
set -euo pipefail
build=$(realpath "$1") system=$2 commit=$(git -C "$3" rev-parse HEAD) python=$4
here=$(cd "$(dirname "$0")" && pwd)
library=@cyclonedx/cyclonedx-library@10.5.1
schema=$build/cyclonedx-schema/package/res/schema
if [ ! -f "$schema/bom-1.5.SNAPSHOT.schema.json" ]; then
    fetch=$(mktemp -d "$build/cyclonedx-fetch.XXXXXX")
    (cd "$fetch" && npm pack --silent "$library" >/dev/null && tar xzf ./*.tgz package/res/schema)
    rm -rf "$build/cyclonedx-schema"
    mv "$fetch" "$build/cyclonedx-schema"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work" --component main >/dev/null
sbom=$(find "$work" -name PelloxAssistDll.cdx.json)
notices=$(find "$work" -name THIRD-PARTY-NOTICES)
if [ -z "$sbom" ] || [ -z "$notices" ]; then
    echo "FAIL: the installed tree holds no PelloxAssistDll.cdx.json or no THIRD-PARTY-NOTICES"
    exit 1
fi
"$python" "$here/check_sbom.py" "$sbom" "$schema" "$notices" "$system" "$commit"
