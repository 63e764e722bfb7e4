#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and any further
# packages named as arguments (scripts/install-deps.sh ripgrep). Safe to run
# again: it only calls apt-get when something is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  webkit2gtk-driver xvfb xauth xdotool xclip x11-utils libx11-dev
  # rsvg-convert: the data generator's tests draw every flag before and after minifying
  librsvg2-bin
  # The interface marks counts, freshness and pins with emoji.
  fonts-noto-color-emoji
  # Notes in Arabic and Hebrew: DejaVu Sans draws both scripts.
  fonts-dejavu-core
  # A vault on a memory stick: the driver tests run once more on an exFAT image.
  exfatprogs exfat-fuse
  # The desktop entry and the AppStream metainfo are validated.
  desktop-file-utils appstream
  "$@"
)
missing=()
# The machine image ships Node.js with npm; fall back to Debian's only where it is absent.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # With recommends: WebKitGTK and GTK rely on some at run time (GTK tools,
  # the SVG pixbuf loader, GL drivers), and CI was proven with them.
  apt-get install -y -qq "${missing[@]}"
fi
