#!/usr/bin/env bash
# Builds and runs every test in the three configurations:
#   native   64-bit Linux, AddressSanitizer and UndefinedBehaviorSanitizer
#   m32      the 32-bit variant (-m32; programs run under qemu-i386)
#   mingw    64-bit Windows with mingw-w64; programs run under Wine
# Usage: scripts/test-all.sh [native] [m32] [mingw]   (default: all three)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(native m32 mingw)

need=native
for c in "${configs[@]}"; do [ "$c" = native ] || need=all; done
scripts/deps.sh "$need" || { echo "dependency installation failed"; exit 1; }

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tavix-ccache}
declare -A took status
wine_started=0

run_config() {
  local name=$1; shift
  local dir=build/$name
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" || return 1
  (cd "$dir" && ctest -j "$jobs" --timeout 600)
}

for c in "${configs[@]}"; do
  start=$(date +%s)
  mkdir -p build
  echo "=== $c ==="
  case $c in
    native) run_config native -DTAVIX_SANITIZE=ON ;;
    m32)    run_config m32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake ;;
    mingw)
      if [ $wine_started = 0 ]; then
        # One persistent wineserver: each test program then starts in about a second.
        WINEDEBUG=-all /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
        wineserver -p && wine_started=1
      fi
      run_config mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ;;
    *) echo "unknown configuration $c"; false ;;
  esac
  status[$c]=$?
  took[$c]=$(( $(date +%s) - start ))
done
[ $wine_started = 0 ] || wineserver -k >/dev/null 2>&1 || true

echo "=== summary ==="
rc=0
for c in "${configs[@]}"; do
  if [ "${status[$c]}" = 0 ]; then r=passed; else r=FAILED; rc=1; fi
  printf '%-8s %-7s %4ss\n' "$c" "$r" "${took[$c]}"
done
exit $rc
