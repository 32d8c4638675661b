#!/bin/sh
# Brings po/*.po up to date with the texts marked in calcconv-batch's code
# (batch/texts.h tells how texts are marked); then fill in each new msgstr.
set -eu
cd "$(dirname "$0")/.."
xgettext --language=C++ --from-code=UTF-8 --keyword=tr --keyword=tr_text --keyword=N_ \
  --keyword=tr_count:1,2 --keyword=wrong:2 --package-name=calcconv --package-version=1.00 \
  --no-location --sort-output -o po/calcconv.pot batch/*.cpp batch/*.h xlsx/*.cpp xlsx/*.h
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --no-location --sort-output "$po" po/calcconv.pot
done
rm -f po/calcconv.pot
