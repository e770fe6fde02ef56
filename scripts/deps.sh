#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools is missing.
# Usage: scripts/deps.sh [native|all]   (default: all)
set -euo pipefail
case ${1:-all} in
  native | all) ;;
  *)
    echo "usage: scripts/deps.sh [native|all]   (default: all)" >&2
    exit 2
    ;;
esac
# libclang-rt-dev: clang's fuzzer and sanitizer run-time libraries, which clang
# only recommends (and recommendations are not installed here).
want=(cmake ninja-build g++ make pkg-config libxxhash-dev googletest libgtest-dev libgmock-dev
      libbenchmark-dev ccache bison clang libclang-rt-dev locales-all libsqlite3-dev tmux
      python3-sympy tidy chromium libxml2-utils libwmf-bin emf2svg fonts-urw-base35
      python-matplotlib-data python3-fonttools python3-pil
      texlive-latex-base poppler-utils)
if [ "${1:-all}" = all ]; then
  want+=(g++-multilib qemu-user g++-mingw-w64-x86-64 wine64 fonts-liberation)
fi
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
