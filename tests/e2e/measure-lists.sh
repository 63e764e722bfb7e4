#!/usr/bin/env bash
# Measures the long lists of the interface under Xvfb on a generated vault:
# search keystrokes against the driver's search (measure-search.mjs) and the
# largest country page (measure-country.mjs), each also as the first after
# a fresh start of the program beside the same again.
#   tests/e2e/measure-lists.sh [BUILD_DIR] [NOTES] [RUNS]   (default: build 10000 3)
# The vault holds NOTES country notes, 40 topics and 2,000 topic notes.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
notes=${2:-10000}
runs=${3:-3}
for f in verdalis verdalis-e2e verdalis-driver verdalis-vaultgen; do
  [ -x "$build/$f" ] || { echo "measure-lists.sh: $build/$f is missing; build the program first" >&2; exit 1; }
done
[ -d "$here/node_modules/webdriverio" ] || npm ci --prefix "$here" --no-audit --no-fund --loglevel=error
[ -d "$root/ui/node_modules/typescript" ] || npm ci --prefix "$root/ui" --no-audit --no-fund --loglevel=error
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
vault="$work/vault"
made=$("$build/verdalis-vaultgen" --out "$vault" --notes "$notes" --topics 40 --topic-notes 2000)
echo "$made"
slug=$(sed -n 's/.*largest country \([a-z]*\) with.*/\1/p' <<<"$made")
export VD_BUILD_DIR="$build" HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" XDG_CONFIG_HOME="$work/home/config"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
mkdir -p "$HOME"
cd "$here"
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" node measure-search.mjs "$vault" "$runs"
echo "largest country page ($slug):"
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" node measure-country.mjs "$vault" "$slug" "$((runs + 2))"
