#!/usr/bin/env bash
# Installs what is missing, builds the game and the demo data, and starts the game.
# Arguments are passed to the game (for example: scripts/play.sh debug  for a window).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUL_TESTS=OFF >/dev/null
cmake --build build
build/tools/datakit/datakit demo build/demo
cd build/demo
exec ../src/zul "$@"
