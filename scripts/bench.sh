#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each of them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVD_SHELL=OFF -DVD_TESTS=OFF -DVD_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)"
for b in build-bench/*_bench; do
  echo "== $b"
  "$b" "$@"
done
