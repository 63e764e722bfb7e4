#!/usr/bin/env bash
# Builds everything and runs every test: unit and driver tests, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the scan tests under
# ThreadSanitizer, the fuzzers for a bounded time, the interface's own tests
# and the end-to-end tests of the real window under Xvfb. Installs what is
# missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
jobs=$(nproc)
export GSETTINGS_BACKEND=memory

echo "== build"
# Warnings fail the test command's builds (VD_WERROR), and the fuzzers' too.
# VD_BENCH stays at its default ON: the benchmarks are compiled, not run, so a
# change that breaks them fails here (scripts/bench.sh runs them).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_SHELL=ON -DVD_TESTS=ON -DVD_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

echo "== unit and driver tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== unit and driver tests on an exFAT image"
bash tests/exfat/run.sh build

echo "== unit and driver tests under ASan and UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVD_SANITIZE=ON -DVD_SHELL=OFF -DVD_BENCH=OFF -DVD_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== scan tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_TSAN=ON -DVD_SHELL=OFF -DVD_BENCH=OFF -DVD_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target verdalis-tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^Scan'

echo "== interface and data generator tests"
# The build has already run npm ci in both folders.
(cd ui && npm run --silent check && npm test --silent)
(cd tools/uidata && npm test --silent)

if [ -f scripts/fuzz.sh ]; then
  echo "== fuzzers"
  bash scripts/fuzz.sh "${VD_FUZZ_SECONDS:-30}"
fi

if [ -f tests/e2e/run.sh ]; then
  echo "== end-to-end tests"
  bash tests/e2e/run.sh
fi
echo "== all tests passed"
