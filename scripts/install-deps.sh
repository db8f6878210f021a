#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the main job need, skipping what is present.
set -euo pipefail
packages=(cmake g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev libgl-dev libcups2-dev
          libsqlite3-dev libpugixml-dev libxcb1-dev fonts-arphic-uming fonts-wqy-zenhei poppler-utils cups
          printer-driver-cups-pdf xvfb xauth xdotool x11-utils openbox imagemagick python3 bindfs fuse3 faketime sshfs openssh-server openssh-client
          qt6-translations-l10n)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
