#!/usr/bin/env bash
# Installs the Debian packages the centre and its tests need, only those that are missing.
# Quiet and quick when everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev qttools5-dev-tools qttools5-dev libqt5svg5-dev
  libqcustomplot-dev libkissfft-dev libevent-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsodium-dev libsecret-1-dev gnome-keyring dbus
  clang libclang-rt-14-dev
  xvfb xauth fonts-noto-cjk imagemagick socat iproute2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "setup: these packages are missing and I am not root: ${missing[*]}" >&2
    exit 1
  fi
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
