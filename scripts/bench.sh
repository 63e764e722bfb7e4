#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each of them. scan_bench
# compares every scanning command with the floor of reading its files, on one
# thread and on all cores, with ripgrep beside the searches (installed here if
# missing; the tests do not need it). Then the command bridge in the real
# window under Xvfb (tests/e2e/measure-bridge.mjs, on the test build in build/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if ! command -v rg >/dev/null 2>&1; then
  bash scripts/install-deps.sh ripgrep >/dev/null 2>&1 ||
    echo "ripgrep could not be installed: its column stays empty"
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVD_SHELL=OFF -DVD_TESTS=OFF -DVD_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)"
echo "== build-bench/scan_bench"
build-bench/scan_bench
for b in build-bench/*_bench; do
  [ "$b" = build-bench/scan_bench ] && continue
  echo "== $b"
  "$b" "$@"
done

# In the real window (the test build of the program, under Xvfb): the command
# bridge on 1, 3 and 10 MB replies, a long note's card coming into view, and
# the web process's memory; then the long lists: search keystrokes against
# the driver's search, and the largest country page, each also the first
# after a fresh start of the program, at 10,000 country notes and at 100,000.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_SHELL=ON -DVD_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" --target verdalis verdalis-e2e verdalis-driver verdalis-vaultgen
npm ci --prefix tests/e2e --no-audit --no-fund --loglevel=error
in_window() {
  local home
  home=$(mktemp -d)
  (
    export VD_BUILD_DIR="$PWD/build" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
    export XDG_CONFIG_HOME="$home/config" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
    unset WAYLAND_DISPLAY
    cd tests/e2e
    xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" node "$@"
  )
  rm -rf "$home"
}
for m in measure-bridge.mjs measure-large-note.mjs measure-memory.mjs; do
  echo "== tests/e2e/$m"
  in_window "$m"
done
for notes in 10000 100000; do
  echo "== tests/e2e/measure-lists.sh build $notes"
  bash tests/e2e/measure-lists.sh build "$notes"
done
