#!/usr/bin/env bash
# The README's commands used wrongly: a configuration name mistyped must be
# refused at once, before apt-get installs anything (for test-all.sh the
# Windows and 32-bit tool chains); a configuration that fails still gets its
# line in the summary. The scripts run from a copy of scripts/
# with apt-get, sudo and dpkg-query replaced by stubs that log their calls
# and report every package missing.
# Usage: usage_cases.sh SOURCE_DIR WORKDIR
set -u
source_dir=$1
work=$2
rm -rf "$work" && mkdir -p "$work/root/scripts" "$work/stubs" || exit 1
cp -p "$source_dir"/scripts/deps.sh "$source_dir"/scripts/test-all.sh "$work/root/scripts/" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for stub in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/apt.log"\n' "$stub" "$work" >"$work/stubs/$stub"
done
printf '#!/bin/sh\nexit 1\n' >"$work/stubs/dpkg-query"
chmod +x "$work/stubs/"*

# name | command | status | what it says | whether apt-get may run
while IFS='|' read -r -u 3 name command want pattern installs; do
  rm -rf "$work/apt.log" "$work/root/build"
  read -ra argv <<<"$command"
  said=$(cd "$work" && PATH="$work/stubs:$PATH" timeout 60 bash "root/scripts/${argv[0]}" "${argv[@]:1}" 2>&1 </dev/null)
  status=$?
  [ "$status" = "$want" ] || fail "$name: status $status, wanted $want; said: $said"
  grep -qE -- "$pattern" <<<"$said" || fail "$name: no /$pattern/ in: $said"
  if [ "$installs" = no ] && [ -e "$work/apt.log" ]; then
    fail "$name: apt-get ran: $(cat "$work/apt.log")"
  fi
  if [ "$installs" = no ] && [ -e "$work/root/build" ]; then
    fail "$name: a build folder was made"
  fi
  if [ "$installs" = yes ] && ! grep -q 'apt-get install' "$work/apt.log" 2>/dev/null; then
    fail "$name: nothing was installed"
  fi
done 3<<'CASES'
test-all.sh, a configuration mistyped|test-all.sh nativ|2|unknown configuration nativ|no
test-all.sh, a mistyped one after a right one|test-all.sh native mingw64|2|unknown configuration mingw64|no
test-all.sh --help|test-all.sh --help|2|^usage: scripts/test-all.sh|no
test-all.sh, a configuration that fails to configure|test-all.sh native|1|^native +FAILED|yes
deps.sh, a set mistyped|deps.sh natve|2|^usage: scripts/deps.sh|no
deps.sh native|deps.sh native|0|installing: cmake|yes
CASES

[ $failures = 0 ] && echo "all script usage cases pass"
[ $failures = 0 ]
