#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when some are missing.
set -euo pipefail
packages=(
    cmake ninja-build g++ clang llvm lld libclang-rt-14-dev clang-format help2man gdb
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    g++-mingw-w64-x86-64 gcc-mingw-w64-i686-posix wine64
    nlohmann-json3-dev libcli11-dev
    openssl libssl-dev libmbedtls-dev ca-certificates
    osslsigncode
    pkg-config binutils python3
    osslsigncode diffoscope-minimal python3-jsonschema
    softhsm2 libengine-pkcs11-openssl
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# npm fetches the CycloneDX schema the bill of materials is checked against; Debian's npm
# unless a Node.js installation already brings one.
if ! command -v npm >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm
fi
