#!/usr/bin/env bash
# End-to-end tests of the Verdalis window under Xvfb, headless.
#   tests/e2e/run.sh [BUILD_DIR]     (default: build)
# Needs the build's verdalis, verdalis-e2e and vd-xclose. Leaves a screenshot
# and the WebDriver log in BUILD_DIR/e2e/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for f in verdalis verdalis-e2e vd-xclose; do
  [ -x "$build/$f" ] || { echo "run.sh: $build/$f is missing; build the program first" >&2; exit 1; }
done

npm ci --prefix "$here" --no-audit --no-fund --loglevel=error
# The tests compile the page's bridge module with the interface's TypeScript.
[ -d "$root/ui/node_modules/typescript" ] || npm ci --prefix "$root/ui" --no-audit --no-fund --loglevel=error

out="$build/e2e"
rm -rf "$out"
mkdir -p "$out/home"
# A home of its own: the program's local storage and GTK's state start empty
# on every run and never touch the user's (each test file then makes its own,
# see lib.mjs).
export VD_BUILD_DIR="$build" HOME="$out/home"
export XDG_DATA_HOME="$out/home/data" XDG_CACHE_HOME="$out/home/cache" XDG_CONFIG_HOME="$out/home/config"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
# The soft open-files limit of a desktop session (systemd's default), which
# the program meets on users' machines; it raises it up to the hard limit.
ulimit -Sn 1024

cd "$here"
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  node --test --test-concurrency=1 --test-reporter=spec ./*.test.mjs
