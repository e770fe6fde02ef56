#!/usr/bin/env bash
# Builds and runs every test in the five configurations:
#   native   64-bit Linux, AddressSanitizer and UndefinedBehaviorSanitizer
#   m32      the 32-bit variant (-m32; programs run under qemu-i386)
#   mingw    64-bit Windows with mingw-w64; programs run under Wine
#   fuzz     every libFuzzer target built with clang and run briefly over its corpus
#   tsan     the tests of threads of our own (GUI stream connections) under
#            ThreadSanitizer, and the cases that drive the connection from
#            several threads; only what they need is built
# Usage: scripts/test-all.sh [native] [m32] [mingw] [fuzz] [tsan]   (default: all five)
# FUZZ_SECONDS sets how long each fuzz target runs (default 12).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(native m32 mingw fuzz tsan)
# A name mistyped would otherwise install every configuration's tools first
# and only then be refused.
for c in "${configs[@]}"; do
  case $c in
    native | m32 | mingw | fuzz | tsan) ;;
    *)
      echo "unknown configuration $c" >&2
      echo "usage: scripts/test-all.sh [native] [m32] [mingw] [fuzz] [tsan]   (default: all five)" >&2
      exit 2
      ;;
  esac
done

need=native
for c in "${configs[@]}"; do [ "$c" = native ] || [ "$c" = fuzz ] || [ "$c" = tsan ] || need=all; done
scripts/deps.sh "$need" || { echo "dependency installation failed"; exit 1; }

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tavix-ccache}
# A Wine prefix of this checkout's own, so that its wineserver (started and
# stopped here) never touches another checkout's test run.
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
declare -A took status phases
wine_started=0
# The fuzz targets with findings, named again under the summary: CI shows
# only the end of the output.
fuzz_findings=()
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# The configurations whose programs run under an emulator are built without
# debug information: the code is the same, compiling takes a third less and
# linking (mingw's above all) half; a failure still names its file and line.
no_debug_info=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")

# Notes how long the configuration's last step took: phase NAME.
phase() {
  phases[$c]+="$1 $((SECONDS - mark))s  "
  mark=$SECONDS
}

run_config() {
  local name=$1; shift
  local dir=build/$name
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  phase configure
  cmake --build "$dir" -j "$jobs" || return 1
  phase build
  # Under Wine a program, or a child it starts (a kernel), now and then
  # fails to start at all when the machine is loaded; a test that fails there
  # runs once more, and CTest's log shows both runs. Natively and under qemu
  # every test runs once.
  local again=()
  [ "$name" != mingw ] || { start_wine; again=(--repeat until-pass:2); }
  (cd "$dir" && ctest -j "$jobs" --timeout 600 "${again[@]}") || return 1
  phase test
}

# One persistent wineserver, so that each test program starts in about a
# second; and the prefix's own processes (desktop, services) started here,
# right before the tests. Once idle for a while they end, and the test
# program that starts them again lends them its output, which CTest then
# waits on until they end too.
start_wine() {
  [ $wine_started = 0 ] || return 0
  WINEDEBUG=-all /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
  "$wineserver" -p && wine_started=1
  phase wine
}

# One fuzz target over a copy of its corpus, with its dictionary when it has
# one (tests/fuzz/NAME.dict); the log goes beside the build.
fuzz_one() {
  local t=$1 dir=$2 name corpus work rc dict=()
  name=$(basename "$t")
  corpus=tests/fuzz/corpus/$name
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  "$t" -max_total_time="${FUZZ_SECONDS:-12}" -print_final_stats=0 "${dict[@]}" "$work" >"$dir/$name.log" 2>&1
  rc=$?
  rm -rf "$work"
  return $rc
}

run_fuzz() {
  local dir=build/fuzz
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DTAVIX_FUZZ=ON -DTAVIX_TESTS=OFF \
    -DTAVIX_SANITIZE=ON >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  phase configure
  cmake --build "$dir" -j "$jobs" || return 1
  phase build
  # The targets run side by side, one a core, each for its full time.
  local failed=0 ran=0 t pid running=0
  declare -A target
  reap() {
    wait -n -p pid
    if [ $? = 0 ]; then
      ran=$((ran + 1))
    else
      tail -40 "$dir/${target[$pid]}.log"
      failed=$((failed + 1))
      fuzz_findings+=("${target[$pid]}")
    fi
    running=$((running - 1))
  }
  for t in "$dir"/bin/fuzz_*; do
    [ -x "$t" ] || continue
    [ $running -lt "$jobs" ] || reap
    echo "fuzzing $(basename "$t") for ${FUZZ_SECONDS:-12}s"
    fuzz_one "$t" "$dir" &
    target[$!]=$(basename "$t")
    running=$((running + 1))
  done
  while [ $running -gt 0 ]; do reap; done
  phase fuzz
  echo "fuzz targets run clean: $ran; with findings: $failed"
  [ $failed = 0 ]
}

# The thread tests' program and the programs they start, built with
# ThreadSanitizer; only the cases that run threads of ours.
run_tsan() {
  local dir=build/tsan
  cmake -S . -B "$dir" -G Ninja -DTAVIX_SANITIZE_THREAD=ON "${no_debug_info[@]}" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  phase configure
  cmake --build "$dir" -j "$jobs" --target connection_tests kernhost tavix_standin_engine || return 1
  phase build
  TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "$dir/bin/connection_tests" --gtest_filter='*GUI*:KernhostThreads*' || return 1
  phase test
}

for c in "${configs[@]}"; do
  start=$SECONDS
  mark=$SECONDS
  mkdir -p build
  echo "=== $c ==="
  case $c in
    native) run_config native -DTAVIX_SANITIZE=ON -DTAVIX_BENCH=ON ;;
    m32)    run_config m32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake "${no_debug_info[@]}" \
              -DTAVIX_PEER_KERNHOST="$root/build/native/bin/kernhost" ;;
    mingw)  run_config mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${no_debug_info[@]}" ;;
    fuzz) run_fuzz ;;
    tsan) run_tsan ;;
    *) echo "unknown configuration $c"; false ;;
  esac
  status[$c]=$?
  took[$c]=$((SECONDS - start))
done
[ $wine_started = 0 ] || "$wineserver" -k >/dev/null 2>&1 || true

echo "=== summary ==="
rc=0
for c in "${configs[@]}"; do
  if [ "${status[$c]}" = 0 ]; then r=passed; else r=FAILED; rc=1; fi
  # A configuration that failed before its first phase (its configure) has
  # none to show.
  printf '%-8s %-7s %5ss   %s\n' "$c" "$r" "${took[$c]}" "${phases[$c]:-}"
done
printf '%-8s %-7s %5ss   (with the dependency check and Wine start-up)\n' total "" "$SECONDS"
for t in "${fuzz_findings[@]}"; do
  echo "fuzz finding in $t (build/fuzz/$t.log):"
  grep -E '^SUMMARY|ERROR:|Test unit written|^MS:' "build/fuzz/$t.log" | head -6
  unit=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "build/fuzz/$t.log" | tail -1)
  [ -n "$unit" ] && [ -f "$unit" ] && [ "$(stat -c %s "$unit")" -le 4096 ] && echo "input (base64): $(base64 -w0 "$unit")"
done
exit $rc
