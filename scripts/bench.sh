#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each of them. scan_bench
# compares every scanning command with the floor of reading its files, on one
# thread and on all cores, with ripgrep beside the searches (installed here if
# missing; the tests do not need it).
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
# In the real window (the program built in build/, under Xvfb): a long note's
# card coming into view, and the web process's memory.
if [ -x build/verdalis-e2e ]; then
  [ -d tests/e2e/node_modules/webdriverio ] || npm ci --prefix tests/e2e --no-audit --no-fund --loglevel=error
  for m in measure-large-note.mjs measure-memory.mjs; do
    echo "== tests/e2e/$m"
    home=$(mktemp -d)
    (cd tests/e2e && env -u WAYLAND_DISPLAY VD_BUILD_DIR="$PWD/../../build" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
      XDG_CONFIG_HOME="$home/config" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
      xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" node "$m")
    rm -rf "$home"
  done
else
  echo "build/verdalis-e2e is missing: the window's measures are skipped (build the program first)"
fi
