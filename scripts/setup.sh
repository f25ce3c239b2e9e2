#!/usr/bin/env bash
# Installs every system package the builds and tests need (Debian 12, apt-get).
# Skips what is already installed; safe to run again. Runs as root or with sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  zlib1g-dev libz-mingw-w64-dev nlohmann-json3-dev libssl-dev openssl python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev libfftw3-dev
  clang libclang-rt-14-dev
  wine64 xvfb imagemagick xdotool pulseaudio pulseaudio-utils x11-utils
  espeak-ng sox
  python3-onnx python3-numpy libonnx-testdata

)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
