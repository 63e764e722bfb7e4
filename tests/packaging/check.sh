#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo where `cmake --install` puts
# them: both valid, offline, and the metainfo's launchable naming the entry
# installed beside it.
#   tests/packaging/check.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop-file-validate "$prefix/share/applications/com.verdalis.app.desktop"
# The file itself (validate-tree alone passes a tree without any), then the
# tree, which finds the entry its launchable names.
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/com.verdalis.app.metainfo.xml"
appstreamcli validate-tree --no-net --pedantic "$prefix"
