#!/usr/bin/env bash
# Builds the desktop program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_SHELL=ON -DVD_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" --target verdalis
exec ./build/verdalis
