#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit, integration,
# end-to-end). Tests that need a real component (Xvfb, cupsd, loopback servers) start it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${VORNEL_BUILD_DIR:-build/test}
JOBS=${VORNEL_JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVORNEL_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" --timeout 600
