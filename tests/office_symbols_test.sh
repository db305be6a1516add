#!/usr/bin/env bash
# Head office stands on the shared rooms only: no symbol of the station's
# rooms (namespaces totem::agent, totem::station, totem::journal) and none
# of the station's libraries (RE2, the price patterns) in totem-office.
#   bash tests/office_symbols_test.sh TOTEM_OFFICE
set -euo pipefail
office=$1
symbols=$(nm -C "$office" 2>/dev/null || true)
[ -n "$symbols" ] || symbols=$(nm -C -D "$office")
found=$(grep -E 'totem::(agent|station|journal)::|re2::' <<<"$symbols" | head -5 || true)
if [ -n "$found" ]; then
  echo "office_symbols_test: totem-office holds the station's code:"
  echo "$found"
  exit 1
fi
if ldd "$office" | grep -q 'libre2'; then
  echo "office_symbols_test: totem-office links RE2"
  exit 1
fi
echo "office_symbols_test: no station symbol, no RE2 in $office"
