#!/bin/sh
# Installs everything the build and the tests need, from Debian's packages.
# Safe to run again: apt-get skips what is already there.
set -e
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

PKGS="build-essential cmake ninja-build pkg-config gcc-multilib g++-multilib \
 lib32asan8 lib32ubsan1 \
 zlib1g-dev:i386 libminizip-dev:i386 libjpeg62-turbo-dev:i386 libsdl2-dev:i386 \
 libasound2-dev:i386 \
 libgl-dev:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 \
 libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386 \
 xvfb x11-utils zip unzip openssl python3 binutils dante-server imagemagick ffmpeg"

missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -z "$missing" ]; then
  echo "setup: all packages present"
  exit 0
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
