#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit, integration,
# end-to-end). Tests that need a real component (Xvfb, cupsd, loopback servers) start it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${VORNEL_BUILD_DIR:-build/test}
JOBS=${VORNEL_JOBS:-$(nproc)}
# The build runs under Ninja (one graph for the whole tree, and its .ninja_log, which
# scripts/build-times.sh reads). A build folder made earlier with another generator is
# configured afresh.
if [ -f "$BUILD_DIR/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$BUILD_DIR/CMakeCache.txt"; then
  rm -rf "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/CMakeFiles"
fi
# The fuzz targets' own build (one step of the main build) takes the same job count.
export CMAKE_BUILD_PARALLEL_LEVEL=$JOBS
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNEL_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
# Many tests spend most of their time waiting (a private X server or cupsd starting, a peer's
# time-out, a page loading), so twice as many run at once as there are jobs.
ctest --output-on-failure -j "$((2 * JOBS))" --timeout 600
