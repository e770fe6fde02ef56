#!/usr/bin/env bash
# A help database rebuilt while it is read: a reader meets the whole old
# database or the whole new one (the same here, as the build is
# reproducible), never the file missing or half built, and no half-built
# file is left beside it.
# Usage: rebuild_under_readers.sh HELP_CORPUS WORKDIR [RUNNER...]
# RUNNER: the emulator a cross-built help_corpus runs under.
set -u
corpus=("${@:3}" "$1")
work=$2
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

"${corpus[@]}" bulk 150 db.hdb >/dev/null || fail "the first build failed"
"${corpus[@]}" dump db.hdb >whole || fail "the first build does not dump"
(
  for _ in 1 2 3; do "${corpus[@]}" bulk 150 db.hdb >/dev/null || echo "a rebuild failed"; done
  touch rebuilt
) >rebuild.log 2>&1 &
reads=0 other=0
while [ ! -e rebuilt ]; do
  "${corpus[@]}" dump db.hdb >seen 2>&1 && cmp -s seen whole || other=$((other + 1))
  reads=$((reads + 1))
done
wait
[ ! -s rebuild.log ] || fail "$(cat rebuild.log)"
[ "$other" -eq 0 ] || fail "$other of $reads reads met another database than the whole one"
left=$(find . -name '*.building*')
[ -z "$left" ] || fail "left behind: $left"
echo "$reads reads, each of the whole database"
