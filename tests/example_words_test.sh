#!/usr/bin/env bash
# The example settings and the units are read by the people who set up a
# station or head office: their comments and the units' Description are
# French. Fails on the common English words.
#   example_words_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
fail=0
english='the|and|of|to|is|are|its|or|for|only|needs|never|any|other|copy|then|from|by|with|settings'
for file in res/systemd/*.toml packaging/windows/*.toml; do
    words=$(sed -n 's/^[^#]*#//p' "$file" | grep -owiE "$english" | sort -u | tr '\n' ' ')
    [ -z "$words" ] || { echo "FAIL: $file: English in its comments: $words"; fail=1; }
done
for unit in res/systemd/*.service; do
    words=$(sed -n 's/^Description=//p' "$unit" | grep -owiE "$english" | sort -u | tr '\n' ' ')
    [ -z "$words" ] || { echo "FAIL: $unit: English in its Description: $words"; fail=1; }
    grep -q '^Description=' "$unit" || { echo "FAIL: $unit: no Description"; fail=1; }
done
exit $fail
