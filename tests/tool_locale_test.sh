#!/usr/bin/env bash
# The tools take the user's locale: under French, the system's own words in
# a message (strerror) are French; under any other, they are marked as the
# system's, so no English word reads as ours. The locale is compiled into a
# private folder (LOCPATH), so the machine's set of locales does not matter.
#   tool_locale_test.sh TOTEM_SEND
set -uo pipefail
send=$1
if [ ! -f /usr/share/i18n/locales/fr_FR ] || [ ! -f /usr/share/locale/fr/LC_MESSAGES/libc.mo ]; then
  echo "SKIPPED: no French locale sources or messages (package locales)"
  exit 77
fi
locales=$(mktemp -d)
trap 'rm -rf "$locales"' EXIT
localedef -i fr_FR -f UTF-8 "$locales/fr_FR.UTF-8" 2>/dev/null
[ -d "$locales/fr_FR.UTF-8" ] || { echo "FAIL: localedef made no fr_FR.UTF-8"; exit 1; }

err=$(env -u LC_ALL -u LC_MESSAGES LOCPATH="$locales" LANG=fr_FR.UTF-8 XDG_STATE_HOME="$locales/state" \
  "$send" --port /nonexistent/ttyUSB0 --empty 2>&1 >/dev/null)
case $err in
  *"port introuvable : Aucun fichier ou dossier de ce type"*) ;;
  *) echo "FAIL: not in French: $err"; exit 1 ;;
esac
err=$(env -u LC_ALL -u LC_MESSAGES LANG=C XDG_STATE_HOME="$locales/state" \
  "$send" --port /nonexistent/ttyUSB0 --empty 2>&1 >/dev/null)
case $err in
  *"port introuvable (système : No such file or directory)") ;;
  *) echo "FAIL: the system's English words are not marked: $err"; exit 1 ;;
esac
