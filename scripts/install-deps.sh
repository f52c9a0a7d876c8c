#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qtbase5-dev qtbase5-dev-tools
  libopencv-dev
  libcurl4-openssl-dev
  libx11-dev libxtst-dev libxext-dev libxi-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  fonts-dejavu-core
  # The windows ask for "Segoe UI" and "Consolas": the faces that stand in
  # for them (Carlito, Liberation Mono), the candidates they were measured
  # against (scripts/measure-fonts.sh), and the colour emoji of the buttons.
  fonts-crosextra-carlito fonts-liberation2 fonts-noto-color-emoji
  fonts-open-sans fonts-cantarell fonts-lato fonts-inter fonts-noto-mono
  locales
  # The matcher is built and tested with clang too (scripts/test.sh).
  clang
  # The Windows backend's cross build and its tests under Wine.
  g++-mingw-w64-x86-64-posix googletest wine wine64
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The program's users run a Turkish locale; the tests run under it too.
if ! locale -a 2>/dev/null | grep -qix 'tr_TR\.utf-\?8'; then
  echo "Generating the locale tr_TR.UTF-8"
  $sudo localedef -i tr_TR -c -f UTF-8 tr_TR.UTF-8
fi
