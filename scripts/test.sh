#!/usr/bin/env bash
# Builds both targets and runs every test: the native suite under ASan + UBSan + LSan, the
# Windows suite under Wine (with the release archives and a program built against them), the
# release build's checks of what is shipped (exports, no exception runtime, load/unload
# cycles, the installed tree and programs built against it), each fuzz target briefly and one
# short run of each benchmark program.
# Ends with one line of totals.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
jobs=$(nproc)
passed=0 failed=0 status=0

# Runs ctest with the given arguments (e.g. --preset NAME, or --test-dir DIR -R REGEX) and adds
# its counts to the totals; a run that reports no counts but fails counts as one failure.
run_ctest() {  # ctest arguments...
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

# Configures and builds a preset, all of it or only the named targets; a failure counts as one
# failed test and returns 1.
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
# The release build without sanitizers: what is shipped, and heap figures that mean something.
# All of it is built, as an integrator's build would (the optimiser warns about other things
# than a debug build does); its shipping checks run here.
if build linux-release; then
    run_ctest --test-dir build/linux-release -R '^(exports|unload|package|consumer|version|docs)\.'
fi
# The benchmarks are built and each run once, briefly: they check their readers agree (and the
# exports answer) before timing, so a short run is a test of its own.
if build bench; then
    # Every program the bench preset builds, as bench/CMakeLists.txt lists them.
    while read -r path; do
        program=$(basename "$path")
        if "$path" --benchmark_min_time=0.01 </dev/null >/dev/null; then
            passed=$((passed + 1))
        else
            echo "FAIL: $program"
            failed=$((failed + 1))
            status=1
        fi
    done <build/bench/bench/programs.txt
    # The guides' benchmark commands, as written, in a folder laid out as the source tree (what
    # perf writes lands there); 77: a block this machine cannot run, named above.
    links=()
    while read -r path; do
        links+=(link "build/bench/bench/$(basename "$path")" "$path")
    done <build/bench/bench/programs.txt
    for guide in bench/README.md CONTRIBUTING.md; do
        bash tests/docs/run_guide_commands.sh . "$guide" 'preset bench|build/bench/' "${links[@]}"
        case $? in
            0) passed=$((passed + 1)) ;;
            77) echo "SKIP: commands of $guide this machine cannot run" ;;
            *) echo "FAIL: the commands of $guide"; failed=$((failed + 1)); status=1 ;;
        esac
    done
fi
# ThreadSanitizer: the tests labelled threads (the library and the trace module called from
# several threads at once).
if build linux-tsan; then run_ctest --preset linux-tsan -j "$jobs"; fi
if build windows; then
    # Each test runs once. The Wine runner tries again only a start that Wine ended at once with
    # no output (cmake/wine-run.sh); every such retry is shown here, one line each.
    retries=build/windows/wine-retries.log
    rm -f "$retries"
    run_ctest --preset windows -j "$jobs"
    if [ -s "$retries" ]; then
        cat "$retries"
    fi
fi
# The release as docs/releasing.md makes it, from fresh clones of HEAD: built twice at one path
# and once more elsewhere (Linux) and compared, then signed with a throwaway key and verified.
echo "=== release: reproducible and signed"
if bash tests/release/check_release.sh . build/release-check; then
    passed=$((passed + 1))
else
    echo "FAIL: release"
    failed=$((failed + 1))
    status=1
fi
if build fuzz; then run_ctest --preset fuzz -j 4; fi
# The Wine suite's server outlives its last program for a while: end it now.
WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true

echo
echo "total: $passed passed, $failed failed"
exit $status
