#!/usr/bin/env bash
# Writes every frame of the demo level's scripted walk as a PNG: the walk test run with
# ZUL_WALK_FRAMES.  Usage: scripts/walk-frames.sh [DIR] (default build/walk-frames).
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/walk-frames}")"
if [ ! -x build/tests/world_tests ]; then
  scripts/setup-debian.sh --tests
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --target world_tests >/dev/null
mkdir -p "$out"
ZUL_HOST=headless ZUL_WALK_FRAMES="$out" build/tests/world_tests --gtest_filter='LevelWalkTest.*' >/dev/null
echo "$(ls "$out" | wc -l) frames in $out"
