#!/bin/sh
# Sets up, builds and runs the main job: a dedicated server on the bundled
# sample data.
set -e
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEST_TESTS=OFF
cmake --build build -j "$(nproc 2>/dev/null || echo 4)"
exec ./build/kest +set fs_basepath "$(pwd)/build/sample" +set dedicated 1 +map yard "$@"
