#!/bin/sh
# Runs a Windows program under Wine with the mingw runtime DLLs on its path
# and Wine's own diagnostics silenced.
# Usage: wine-run.sh TRIPLE PROGRAM [ARGS...]   (TRIPLE: x86_64-w64-mingw32 or i686-w64-mingw32)
triple=$1; shift
gccdir=$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")
export WINEPATH="$gccdir;/usr/$triple/lib${WINEPATH:+;$WINEPATH}"
export WINEDEBUG=${WINEDEBUG:--all}
case $triple in
  x86_64-*) exec /usr/lib/wine/wine64 "$@" ;;
  *) exec wine "$@" ;;
esac
