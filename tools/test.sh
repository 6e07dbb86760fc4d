#!/bin/sh
# Sets up, builds and runs every test: the plain build, then the
# sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer, 32-bit).
set -e
cd "$(dirname "$0")/.."
./tools/setup.sh
JOBS=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEST_TESTS=ON
cmake --build build -j "$JOBS"
(cd build && ctest --output-on-failure --no-tests=error -j "$JOBS" --timeout 600)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEST_SANITIZE=ON -DKEST_TESTS=ON
cmake --build build-asan -j "$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0:handle_segv=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --no-tests=error -j "$JOBS" --timeout 900)
echo "all tests passed"
