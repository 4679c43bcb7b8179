#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
#   scripts/setup-debian.sh            what building and playing need
#   scripts/setup-debian.sh --tests    also what the tests and CI need
# Runs apt-get through sudo when not root; without sudo it says what to run as root and
# fails.  Does nothing when everything is there.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libsdl2-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev libbenchmark-dev libpng-dev libgif-dev clang libclang-rt-14-dev xvfb xauth x11-utils x11-apps xdotool)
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

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "setup-debian: these Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this again:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi

# apt-get's and dpkg's own progress goes to a log that is shown only when the install fails.
echo "Installing missing Debian packages: ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq)
if ! { "${apt[@]}" update && "${apt[@]}" install -y "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup-debian: installing ${missing[*]} failed" >&2
  exit 1
fi
