#!/usr/bin/env bash
# totem-office's manual page: it renders without a word from mandoc's or
# groff's checks, and it names every option that --help lists.
#   man_page_test.sh PAGE TOOL
set -uo pipefail
page=$1 tool=$2
fail=0
no() { echo "FAIL: $*"; fail=1; }

lint=$(mandoc -T lint -W style "$page" 2>&1) || no "mandoc -T lint: $lint"
[ -z "$lint" ] || no "mandoc -T lint: $lint"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || no "groff warns: $warnings"
options=$("$tool" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
[ -n "$options" ] || no "$tool --help lists no option"
for option in $options; do
    grep -qF -- "${option//-/\\-}" "$page" || no "$option is not in the manual page"
done
for command in "user add" "user passwd" "user remove" "user list" audit serve; do
    grep -qF -- "$command" "$page" || no "the command « $command » is not in the manual page"
done
exit $fail
