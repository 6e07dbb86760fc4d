#!/bin/sh
# Times a dedicated server from process start to the map loaded (and quit)
# as a whole process, with farm-bench, and prints the median against the
# goal. Run from the source tree after a build: tools/bench_startup.sh [runs]
set -e
cd "$(dirname "$0")/.."
RUNS=${1:-21}
HOMEDIR=$(mktemp -d)
trap 'rm -rf "$HOMEDIR"' EXIT
OUT=$(farm-bench -n "$RUNS" -- ./build/kest +set fs_basepath "$(pwd)/build/sample" \
  +set fs_homepath "$HOMEDIR" +set dedicated 1 +map yard +quit)
echo "$OUT" | grep -E '^A (exit|wall|cpu)'
echo "$OUT" | awk '/^A wall s/ { printf "start to map loaded: %.1f ms median (goal < 25 ms): %.2f of the goal\n", $5 * 1000, $5 * 1000 / 25 }'
