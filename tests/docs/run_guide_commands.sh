#!/usr/bin/env bash
# Runs the commands a guide gives a reader (its ```sh blocks whose text matches SELECT, the
# blocks of one build), as written and in the guide's order, in one shell as a reader's
# terminal would (a `cd` holds for the blocks after it), in ROOT: a fresh folder laid out as
# the source tree with the build's programs linked in and the files the commands write copied,
# so nothing of the source tree or the build is changed.
# - A preset's set-up (`cmake --preset P`, `cmake --build --preset P`, `ctest --preset P`) is
#   not run again from inside that build: it is checked to be what scripts/test.sh runs.
# - `subst FROM TO` replaces a reader's choice by the test's (a duration, say).
# - A block whose tool cannot work on this machine (perf missing or without access to the
#   performance counters, no core 3 to pin to) is left out, and the run ends with 77 (skipped) naming it, unless another failed.
# - An untagged block that starts with a command fails: a guide's commands are tagged sh.
#   run_guide_commands.sh SOURCE_DIR DOCUMENT SELECT [link REL TARGET | copy REL SOURCE |
#                         subst FROM TO | check COMMAND]...
set -euo pipefail
source_dir=$(realpath "$1") document=$2 select=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
substs=() checks=()
while [ $# -gt 0 ]; do
    case $1 in
        link) mkdir -p "$(dirname "$root/$2")" && ln -s "$3" "$root/$2"; shift 3 ;;
        copy) mkdir -p "$(dirname "$root/$2")" && cp -r "$3" "$root/$2"; shift 3 ;;
        subst) substs+=("$2" "$3"); shift 3 ;;
        check) checks+=("$2"); shift 2 ;;
        *) echo "run_guide_commands.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
fail=0 skipped=() script=""

# A set-up command of a preset: what scripts/test.sh runs for it.
preset_step() {  # command
    local name
    if [[ $1 =~ ^(cmake|cmake --build|ctest)\ --preset\ ([A-Za-z0-9_-]+)(\ +#.*)?$ ]]; then
        name=${BASH_REMATCH[2]}
        if [ "${BASH_REMATCH[1]}" = ctest ]; then
            grep -qE "run_ctest --preset $name( |\$)" "$source_dir/scripts/test.sh"
        else
            # build() runs `cmake --preset P` and `cmake --build --preset P -j N`.
            grep -qE "(^|if )build $name(;| |\$)" "$source_dir/scripts/test.sh"
        fi
        return
    fi
    return 2
}

# Why a block cannot run here, if it cannot.
cannot_run() {  # commands
    if grep -qE '^perf ' <<<"$1"; then
        if ! command -v perf >/dev/null; then
            echo "perf is not installed"
        elif ! perf record -q -o "$root/.probe.data" true >/dev/null 2>&1; then
            echo "perf cannot record here (no access to the performance counters)"
        fi
    elif grep -qE '^taskset -c 3 ' <<<"$1" && ! taskset -c 3 true 2>/dev/null; then
        echo "this machine has no core 3 to pin to"
    fi
}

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
    grep -qE -- "$select" <<<"$commands" || continue
    reason=$(cannot_run "$commands")
    if [ -n "$reason" ]; then
        echo "SKIP: $document:$line: $reason"
        skipped+=("$document:$line")
        continue
    fi
    block=""
    while IFS= read -r text; do
        # Each command of a line joined by && on its own: a preset's set-up is checked.
        kept=()
        rest=$text
        while [ -n "$rest" ]; do
            part=${rest%% && *}
            [ "$part" = "$rest" ] && rest="" || rest=${rest#* && }
            if preset_step "$part"; then
                echo "ok: $document:$line: \`$part\` is what scripts/test.sh runs"
                part=true
            elif [ $? -eq 1 ]; then
                echo "FAIL: $document:$line: scripts/test.sh does not run \`$part\`"
                fail=1
                part=true
            fi
            kept+=("$part")
        done
        joined=$(printf ' && %s' "${kept[@]}")
        block+="${joined# && }"$'\n'
    done <<<"$commands"
    for ((i = 0; i < ${#substs[@]}; i += 2)); do
        block=${block//"${substs[i]}"/"${substs[i + 1]}"}
    done
    script+="echo '=== $document:$line'"$'\n'"$block"
done < <(python3 "$here/doc_blocks.py" "$source_dir/$document")

if [ -z "$script" ] && [ ${#skipped[@]} -eq 0 ]; then
    echo "FAIL: $document: no block matches $select"
    exit 1
fi
echo "=== in $root:"
echo "$script" | sed 's/^/    /'
set +e
(cd "$root" && bash -euo pipefail -c "$script")
status=$?
set -e
if [ $status -ne 0 ]; then
    echo "FAIL: $document: the commands exit $status"
    fail=1
else
    echo "ok: $document: the commands run"
fi
for check in "${checks[@]}"; do
    if (cd "$root" && bash -euo pipefail -c "$check"); then
        echo "ok: $check"
    else
        echo "FAIL: $check"
        fail=1
    fi
done
[ $fail -eq 0 ] || exit 1
if [ ${#skipped[@]} -gt 0 ]; then
    echo "skipped: ${skipped[*]}"
    exit 77
fi
