#!/bin/sh
# Runs a Windows program under Wine with the mingw runtime DLLs on its path
# and Wine's own diagnostics silenced.
# Usage: wine-run.sh TRIPLE PROGRAM [ARGS...]   (TRIPLE: x86_64-w64-mingw32 or i686-w64-mingw32)
triple=$1; shift
gccdir=$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")
export WINEPATH="$gccdir;/usr/$triple/lib${WINEPATH:+;$WINEPATH}"
export WINEDEBUG=${WINEDEBUG:--all}
case $triple in
  x86_64-*) loader=/usr/lib/wine/wine64 ;;
  *) loader=wine ;;
esac
# Under load Wine now and then gives up on a program before it starts, in a
# few milliseconds and without a word. No Windows program gets through Wine's
# start-up in under 50 ms (a trivial one takes 150), so a failure that fast
# is Wine's, not the program's: the program is started again, twice at most.
attempt=1
while :; do
  began=$(date +%s%N)
  "$loader" "$@"
  status=$?
  [ $status -ne 0 ] || exit 0
  took=$(( ($(date +%s%N) - began) / 1000000 ))
  if [ $took -ge 50 ] || [ $attempt -ge 3 ]; then exit $status; fi
  echo "wine-run.sh: Wine ended $1 with status $status after $took ms, before it started; starting it again" >&2
  attempt=$((attempt + 1))
done
