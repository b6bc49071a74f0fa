#!/usr/bin/env bash
# Updates the message template po/quornel.pot from the sources and merges
# it into every po/<language>.po of po/LINGUAS: new messages come in
# untranslated, changed ones marked fuzzy, gone ones obsolete ("#~").
# Then translate each empty or fuzzy msgstr (and take "#, fuzzy" away),
# check with `msgfmt --check --statistics po/<language>.po`, and build.
# Needs Debian's gettext (xgettext, msgmerge). Also the build target
# quornel-pot.
set -eu
cd "$(dirname "$0")/.."
cmake -DSOURCE="$PWD" -DOUTPUT="$PWD/po/quornel.pot" -P cmake/potemplate.cmake
for language in $(grep -v '^#' po/LINGUAS); do
  msgmerge --quiet --update --backup=none --add-location=file po/"$language".po po/quornel.pot
  msgfmt --check --statistics --output-file=/dev/null po/"$language".po
done
