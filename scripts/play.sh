#!/usr/bin/env bash
# Installs what is missing, builds the game and the demo data, and starts the game.
# Arguments are passed to the game (for example: scripts/play.sh debug  for a window).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake -S . -B build-play -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUL_TESTS=OFF >/dev/null
cmake --build build-play
build-play/tools/datakit/datakit demo build-play/demo
cd build-play/demo
# The demo's own configuration, so the game neither reads nor writes another one.
export zul_cfg="$PWD/ZUL.CFG"
exec ../src/zul "$@"
