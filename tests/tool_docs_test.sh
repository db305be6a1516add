#!/usr/bin/env bash
# The manual pages and the bash completion agree with the tools: every long
# option a tool's --help lists is in its page and is offered on Tab; the
# pages render without a warning from man, mandoc or groff, and with no words
# run together (man_run_together.py).
#   tool_docs_test.sh MAN_DIR COMPLETION TOOL...
set -uo pipefail
man_dir=$1 completion=$2
shift 2
fail=0
no() { echo "FAIL: $*"; fail=1; }

# shellcheck source=/dev/null
source "$completion"

# Completes the words given, the last one being the word under the cursor.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    local fn
    fn=$(complete -p "$(basename "$1")" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
    "$fn"
    printf '%s\n' "${COMPREPLY[@]}"
}

for tool in "$@"; do
    name=$(basename "$tool")
    page=$man_dir/$name.1
    [ -f "$page" ] || { no "$name: no manual page $page"; continue; }
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || no "$name: the manual page warns: $warnings"
    warnings=$(mandoc -T lint -W warning -K utf-8 "$page" 2>&1)
    [ -z "$warnings" ] || no "$name: mandoc warns: $warnings"
    warnings=$(groff -ww -k -man -Tutf8 -z "$page" 2>&1)
    [ -z "$warnings" ] || no "$name: groff warns: $warnings"
    together=$(python3 "$(dirname "$0")/man_run_together.py" "$page")
    [ -z "$together" ] || no "$name: $together"
    offered=$(complete_words "$tool" "--" 2>/dev/null)
    for option in $("$tool" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
        roff=${option//-/\\-}
        grep -qF -- "$roff" "$page" || no "$name: $option is not in its manual page"
        case $name in totem-panel) continue ;; esac
        grep -qx -- "$option" <<<"$offered" || no "$name: $option is not offered on Tab"
    done
done

# Values: port names for --port (also as --port=), comN for --as.
for tool in "$@"; do
    case $(basename "$tool") in
        totem-send)
            [ "$(complete_words "$tool" --port com1 | head -1)" = com1 ] || no "--port com1 not offered"
            [ "$(complete_words "$tool" -p com | wc -l)" -ge 12 ] || no "-p offers fewer than com1..com12"
            [ "$(complete_words "$tool" --port = com1 | head -1)" = com1 ] || no "--port=com1 not offered"
            [ -z "$(complete_words "$tool" --go "")" ] || no "a price is offered something"
            ;;
        totem-sim)
            [ "$(complete_words "$tool" --as com1 | head -1)" = com1 ] || no "--as com1 not offered"
            ;;
    esac
done
exit $fail
