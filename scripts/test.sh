#!/usr/bin/env bash
# Builds both targets and runs every test: the native suite under ASan + UBSan + LSan, the
# Windows suite under Wine, the release build's export checks, each fuzz target briefly and
# one short run of the benchmark.
# Ends with one line of totals.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
jobs=$(nproc)
passed=0 failed=0 status=0

run_ctest() {  # preset or build dir, label
    local log
    log=$(mktemp)
    ctest "$@" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        local total fail
        fail=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
        total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
        passed=$((passed + total - fail))
        failed=$((failed + fail))
    elif [ "$rc" -ne 0 ]; then
        failed=$((failed + 1))
    fi
    [ "$rc" -eq 0 ] || status=1
    rm -f "$log"
}

build() {  # preset [targets...]
    local preset=$1
    shift
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    echo "=== build: $preset"
    if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"; }; then
        status=1
        failed=$((failed + 1))
        return 1
    fi
}

if build linux-asan; then run_ctest --preset linux-asan -j "$jobs"; fi
if build linux-release PelloxAssistDll; then run_ctest --test-dir build/linux-release -R '^exports\.' ; fi
# The benchmark is built and run once, briefly: it checks that the readers agree before timing.
if build bench; then
    if build/bench/bench/cert_bench --benchmark_min_time=0.01 >/dev/null; then
        passed=$((passed + 1))
    else
        echo "FAIL: cert_bench"
        failed=$((failed + 1))
        status=1
    fi
fi
if build windows; then run_ctest --preset windows -j "$jobs"; fi
if build fuzz; then run_ctest --preset fuzz -j 4; fi
# The Wine suite's server outlives its last program for a while: end it now.
WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true

echo
echo "total: $passed passed, $failed failed"
exit $status
