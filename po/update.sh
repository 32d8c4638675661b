#!/bin/sh
# Brings po/*.po up to date with the texts marked in calcconv-batch's code
# (batch/texts.h tells how texts are marked) and in the web page's scripts
# (t("...") in web/site/*.js); then fill in each new msgstr.
# With --check, changes nothing: fails when a marked text has no entry in a
# catalogue.
set -eu
cd "$(dirname "$0")/.."
pot=$(mktemp)
web_pot=$(mktemp)
trap 'rm -f "$pot" "$web_pot"' EXIT
xgettext --language=C++ --from-code=UTF-8 --keyword=tr --keyword=tr_text --keyword=N_ \
  --keyword=wrong:2 --package-name=calcconv --package-version=1.00 \
  --no-location --sort-output --force-po -o "$pot" batch/*.cpp batch/*.h xlsx/*.cpp xlsx/*.h
xgettext --language=JavaScript --from-code=UTF-8 --keyword=t --package-name=calcconv \
  --package-version=1.00 --no-location --sort-output --force-po -o "$web_pot" web/site/*.js
sed -i 's/charset=CHARSET/charset=UTF-8/' "$pot" "$web_pot"
msgcat --use-first --sort-output --force-po -o "$pot" "$pot" "$web_pot"
for po in po/*.po; do
  if [ "${1:-}" = --check ]; then
    msgcmp --use-untranslated "$po" "$pot"
  else
    msgmerge --quiet --no-fuzzy-matching --update --backup=none --no-location --sort-output "$po" "$pot"
  fi
done
