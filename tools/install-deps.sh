#!/usr/bin/env bash
# Installs the Debian packages the build needs that are missing. As root it runs apt-get; otherwise it
# names the packages to install and fails.
set -euo pipefail
packages=(cmake make g++ pkg-config zlib1g-dev libimath-dev libxxhash-dev libopenexr-dev libpng-dev
          libtiff-dev libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Please install these Debian packages: ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
