#!/usr/bin/env bash
# Builds the system and runs the console front end, tavixterm, which starts
# kernhost and the stand-in engine beside it. Arguments go to tavixterm
# (e.g. a script file, -q, -e 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh native
cmake -S . -B build/run -G Ninja -DTAVIX_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target tavixterm
exec build/run/bin/tavixterm "$@"
