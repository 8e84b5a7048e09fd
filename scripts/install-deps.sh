#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Quiet and quick when everything is present; safe to run again. Packages named as arguments are
# needed too (make fuzz names the other compiler and its fuzzing runtime).
set -euo pipefail

packages=(
  zlib1g-dev
  libicu-dev
  nettle-dev
  qt6-base-dev
  libxcb1-dev
  qt6-translations-l10n
  libzint-dev
  libxlsxwriter-dev
  libcurl4-openssl-dev
  fonts-liberation
  adwaita-icon-theme
  xvfb
  x11-utils
  xdotool
  googletest
  libgtest-dev
  libbenchmark-dev
  libsqlite3-dev
  poppler-utils
  cmake
  ninja-build
  ccache
  mold
  pkg-config
  g++
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
