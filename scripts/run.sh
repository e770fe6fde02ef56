#!/usr/bin/env bash
# Builds the system and runs the console front end against the stand-in engine.
# tavixterm does not exist yet: this builds every library and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh native
cmake -S . -B build/run -G Ninja -DTAVIX_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc)"
if [ -x build/run/bin/tavixterm ]; then
  exec build/run/bin/tavixterm "$@"
fi
echo "Built: $(ls build/run/bin | tr '\n' ' ')"
echo "tavixterm is not built yet; there is no program to run."
