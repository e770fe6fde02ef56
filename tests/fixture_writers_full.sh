#!/bin/sh
# The fixture writers fail when what they write never reaches the file:
# each output file here is a link to the full device, where every write
# fails (a short text only when the file is closed), and each run must end
# with a non-zero status. Skipped (77) where there is no full device.
# Usage: fixture_writers_full.sh WORKSHEET_RENDER HELP_CORPUS METAFILE_CORPUS AFM_FOLDER PAGE WORKDIR
worksheet_render=$1
help_corpus=$2
metafile_corpus=$3
afm=$4
page=$5
work=$6
[ -w /dev/full ] || { echo "no /dev/full here"; exit 77; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect_failure NAME COMMAND...: the command ends with a status other than 0.
expect_failure() {
  name=$1
  shift
  "$@" >"$name.out" 2>&1
  status=$?
  [ "$status" != 0 ] || fail "$name: status 0 with its output lost"
}

ln -s /dev/full out.html
expect_failure "worksheet html" "$worksheet_render" html out.html "$page"
ln -s /dev/full out.golden
expect_failure "worksheet golden" "$worksheet_render" 79 - out.golden "$page"

# help_corpus's own files: written once to learn their names, then each
# name made a link to the full device.
mkdir pages dumps
"$help_corpus" worksheets pages >/dev/null || fail "worksheets: the first run failed"
for f in pages/*.tws; do rm "$f" && ln -s /dev/full "$f"; done
expect_failure "corpus worksheets" "$help_corpus" worksheets pages
printf 'database | tiny.hdb | replaceable\ntopic | a\ncontent | the text of a\n' >tiny.manifest
"$help_corpus" build tiny.manifest dumps >/dev/null || fail "build: the first run failed"
for f in dumps/*.dump; do rm "$f" && ln -s /dev/full "$f"; done
expect_failure "corpus build" "$help_corpus" build tiny.manifest dumps

# The metafile corpus's list of pages, written beside the pages.
mkdir metafiles
"$metafile_corpus" metafiles "$afm" >/dev/null || fail "metafile corpus: the first run failed"
rm metafiles/items.txt && ln -s /dev/full metafiles/items.txt
expect_failure "metafile corpus list" "$metafile_corpus" metafiles "$afm"

[ "$failures" = 0 ] && echo "all fixture writers failed as they should"
[ "$failures" = 0 ]
