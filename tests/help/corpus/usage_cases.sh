#!/usr/bin/env bash
# help_corpus as a test's CMake rule or a developer runs it, wrongly as often
# as rightly: every wrong use ends with a status other than 0 and a message
# that names what was wrong, before anything is half written.
# Usage: usage_cases.sh HELP_CORPUS WORKDIR [RUNNER...]
# RUNNER: the emulator a cross-built help_corpus runs under.
set -u
help_corpus=("${@:3}" "$1")
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf 'database | ok.hdb | replaceable\ntopic | alpha\ncontent | the first letter\n' >ok.manifest
printf 'database | taken | replaceable\ntopic | alpha\ncontent | the first letter\n' >taken.manifest
mkdir -p taken/inside
printf '# no database yet\ntopic | alpha\ncontent | the first letter\n' >orphan.manifest

# name | arguments (relative to WORKDIR) | status | what it says
while IFS='|' read -r -u 3 name args want pattern; do
  read -ra argv <<<"$args"
  said=$(timeout 60 "${help_corpus[@]}" "${argv[@]}" 2>&1)
  status=$?
  [ "$status" = "$want" ] || fail "$name: status $status, wanted $want; said: $said"
  grep -qE -- "$pattern" <<<"$said" || fail "$name: no /$pattern/ in: $said"
done 3<<'CASES'
no command||2|^usage: help_corpus
unknown command|bogus x|2|^usage: help_corpus
build without a folder|build ok.manifest|2|^usage: help_corpus
bulk count in words|bulk ten b.hdb|2|topic count N must be a whole number, not "ten"
bulk count negative|bulk -5 b.hdb|2|not "-5"
bulk count past an int|bulk 99999999999 b.hdb|2|not "99999999999"
bulk count with a tail|bulk 12x b.hdb|2|not "12x"
manifest that is not there|build none.manifest .|1|cannot read none.manifest
build into a folder that is not there|build ok.manifest missing|1|ok.manifest:1: during create missing/ok.hdb.building[0-9]* - could not open file
a database that cannot be made|build taken.manifest .|1|cannot put .*taken.building[0-9]* in place of .*taken: Is a directory
topic before any database|build orphan.manifest .|1|orphan.manifest:2: topic before the first database line
worksheets into a folder that is not there|worksheets missing|1|cannot write missing/
dump of a file that is not there|dump none.hdb|1|cannot open none.hdb
CASES

# The right uses still succeed.
"${help_corpus[@]}" build ok.manifest . >/dev/null 2>build.err || fail "build: $(cat build.err)"
[ -s ok.hdb ] && grep -q '^messages$' ok.hdb.dump || fail "build wrote no database or dump"
"${help_corpus[@]}" dump ok.hdb | grep -q alpha || fail "dump does not show the topic"

[ $failures = 0 ] && echo "all help_corpus usage cases pass"
[ $failures = 0 ]
