#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
#   scripts/setup-debian.sh            what building and playing need
#   scripts/setup-debian.sh --tests    also what the tests and CI need
# Runs apt-get through sudo when not root; does nothing when everything is there.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libsdl2-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev libbenchmark-dev libpng-dev clang libclang-rt-14-dev xvfb xauth)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "Installing missing Debian packages: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
