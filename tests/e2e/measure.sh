#!/usr/bin/env bash
# Measures the shell's goals under Xvfb: tests/e2e/measure.sh [BUILD_DIR] [STARTS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ -d "$here/node_modules/webdriverio" ] || npm ci --prefix "$here" --no-audit --no-fund --loglevel=error
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export VD_BUILD_DIR="$build" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
cd "$here"
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" node measure.mjs "${2:-9}"
