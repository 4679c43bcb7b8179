#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh --tests
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUL_WERROR=ON -DZUL_BENCH=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The SDL backend once more in a real window, under a virtual X server.
scripts/sdl-tests.sh build
