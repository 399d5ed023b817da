#!/usr/bin/env bash
# keyassist's man page against the program it describes: every command `keyassist --help`
# lists has a subsection of its own naming every option and positional its `--help` gives, the
# report's own options are in OPTIONS, and no line of --version but the version lands in the
# page as stray text (such as a "commit:" line).
#   check_man_page.sh KEYASSIST PAGE [MADE]   (MADE 0: the build makes no page; skipped, 77)
set -euo pipefail
keyassist=$1 page=$2
if [ "${3:-1}" = 0 ]; then
    echo "no man page in this build (help2man not found)"
    exit 77
fi
fail=0
# The page's text without roff's escapes and fonts, one request or text line a line.
text=$(sed -e 's/\\(co/(c)/g' -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\e/\\/g' -e 's/\\&//g' "$page")

# The option and positional names of a help text: the first word of each indented line
# under "Options:" or "Positionals:".
names() {
    awk '/^(Options|Positionals):$/ {on = 1; next} /^[^ ]/ || /^$/ {on = 0} on {print $1}'
}
# The lines of one section (.SH NAME) or one subsection (.SS "NAME") of the page.
section() {  # request, title
    awk -v start="$1 $2" '$0 == start {on = 1; next} /^\.S[HS] / {on = 0} on' <<<"$text"
}

commands=$("$keyassist" --help | awk '/^Subcommands:$/ {on = 1; next} /^[^ ]/ || /^$/ {on = 0} on {print $1}')
if [ -z "$commands" ]; then
    echo "FAIL: keyassist --help lists no commands"
    exit 1
fi
check_names() {  # where, its text in the page, the names it must hold
    local where=$1 body=$2 name
    shift 2
    for name in "$@"; do
        if ! grep -qF -- "$name" <<<"$body"; then
            echo "FAIL: $where lacks $name"
            fail=1
        fi
    done
}
mapfile -t main_names < <("$keyassist" --help | names)
check_names "the page's OPTIONS" "$(section .SH OPTIONS)" "${main_names[@]}"
for command in $commands; do
    body=$(section .SS "\"keyassist $command\"")
    if [ -z "$body" ]; then
        echo "FAIL: the page has no subsection for keyassist $command"
        fail=1
        continue
    fi
    mapfile -t command_names < <("$keyassist" "$command" --help | names)
    if [ ${#command_names[@]} -eq 0 ]; then
        echo "FAIL: keyassist $command --help gives no options"
        fail=1
    fi
    check_names "the subsection of keyassist $command" "$body" "${command_names[@]}"
    usage=$("$keyassist" "$command" --help | sed -n "s/^Usage: [^ ]* //p")
    check_names "the subsection of keyassist $command" "$body" "keyassist $usage"
    [ $fail -eq 0 ] && echo "ok: keyassist $command: ${command_names[*]}"
done

# --version: the version line becomes the page's footer, the rest its COPYRIGHT section;
# nothing of it elsewhere.
version_output=$("$keyassist" --version)
version=${version_output%%$'\n'*}
if ! grep -qF "\"$version\"" <<<"$text"; then
    echo "FAIL: the page does not name \"$version\""
    fail=1
fi
if grep -n 'commit:' <<<"$text"; then
    echo "FAIL: the page holds a stray commit: line"
    fail=1
fi
while IFS= read -r line; do
    if ! grep -qF -- "$line" <<<"$(section .SH COPYRIGHT)"; then
        echo "FAIL: --version's \"$line\" is not in the page's COPYRIGHT"
        fail=1
    fi
done < <(sed -n '2,$p' <<<"$version_output")
[ $fail -eq 0 ] && echo "ok: the man page lists every command with its options"
exit $fail
