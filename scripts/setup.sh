#!/usr/bin/env bash
# Installs the Debian packages the project needs; does nothing when all are present.
set -euo pipefail
pkgs=(g++ binutils cmake ninja-build ccache pkg-config make
      libsdl2-dev libeigen3-dev libsqlite3-dev libcurl4-openssl-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev
      libbz2-dev bzip2 libcrypto++-dev libtidy-dev libfreetype-dev fonts-dejavu-core libgtest-dev libgmock-dev
      libbenchmark-dev libdynamite-dev libboost-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
      sqlite3 python3 python3-cryptography python3-shapely python3-num2words openssl xxd xvfb xauth x11-apps xfonts-base x11-utils imagemagick netpbm xdotool
      libjpeg-turbo-progs giflib-tools libgif-dev sox clang curl linux-libc-dev
      mpeg2dec libsquish-dev qhull-bin)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
