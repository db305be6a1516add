#!/usr/bin/env bash
# The manual pages and the bash completion agree with the tools: every long
# option a tool's --help lists is in its page and is offered on Tab; the
# pages render without a warning from man, mandoc or groff, and with no words
# run together (man_run_together.py); every option a page lists is known to
# its tool's parser and every option in the parser's tables is in the page.
#   tool_docs_test.sh MAN_DIR COMPLETION SOURCE_DIR TOOL...
set -uo pipefail
man_dir=$1 completion=$2 source_dir=$3
shift 3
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
        # totem-office offers its options after its command word only.
        case $name in totem-panel | totem-office) continue ;; esac
        grep -qx -- "$option" <<<"$offered" || no "$name: $option is not offered on Tab"
    done
done

# The files that hold each tool's option tables ({"name", short, value, id}).
option_sources() {
    case $1 in
        totem-send) echo app/send/send_options.cpp ;;
        totem-sim) echo sim/sim_options.cpp ;;
        totem-agent) echo agent/agent_options.cpp ;;
        totem-journal) echo agent/totem_journal.cpp agent/journal_tool/*.cpp ;;
        totem-fleet) echo fleet/fleet_options.cpp ;;
        totem-office) echo office/office_options.cpp ;;
    esac
}

# Whether the tool's parser knows the option, alone or after one of the
# commands it reads with a parser of their own: with --help after it, a
# known option is never « inconnue » (a command's option outside its
# command, a value refused or missing are other words) and nothing is run.
known() {
    local tool=$1 option=$2 command out
    local commands=("")
    [ "$(basename "$tool")" = totem-journal ] && commands+=(verify rapport)
    for command in "${commands[@]}"; do
        out=$(timeout 10 "$tool" $command "$option=x" --help 2>&1 </dev/null)
        grep -q "option inconnue" <<<"$out" || return 0
    done
    return 1
}

for tool in "$@"; do
    name=$(basename "$tool")
    page=$man_dir/$name.1
    sources=$(option_sources "$name")
    [ -f "$page" ] && [ -n "$sources" ] || continue
    known "$tool" --no-such-option && no "$name: the probe takes an unknown option as known"
    # The options a page lists: the tags of its .TP items.
    for option in $(awk 'tag { print } { tag = $1 == ".TP" }' "$page" |
        grep -o -- '\\-\\-[a-z][a-z0-9\\-]*' | sed 's/\\//g' | sort -u); do
        known "$tool" "$option" || no "$name: its manual page lists $option, which it refuses"
    done
    tabled=$(cd "$source_dir" && grep -ho -E '\{"[a-z][a-z0-9-]*", *(0|'"'"'.'"'"'), *(true|false)' $sources |
        sed -E 's/^\{"([^"]*)".*/\1/' | sort -u)
    [ -n "$tabled" ] || no "$name: no option table found in $sources"
    for option in $tabled; do
        grep -qF -- "\\-\\-${option//-/\\-}" "$page" || no "$name: --$option is accepted but not in its manual page"
    done
done

# The Windows service's options are for the Windows build's help only, and
# its page says so.
for tool in "$@"; do
    [ "$(basename "$tool")" = totem-agent ] || continue
    for option in install uninstall service; do
        ! "$tool" --help | grep -q -- "--$option\b" || no "totem-agent: --help lists --$option here"
        grep -qF -- ".BR \\-\\-$option \" (Windows seulement)\"" "$man_dir/totem-agent.1" ||
            no "totem-agent: its page does not say --$option is for Windows only"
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
