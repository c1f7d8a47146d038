#!/usr/bin/env bash
# Installs what is missing, builds, installs into build/run/install and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${VORNEL_BUILD_DIR:-build/run}
PREFIX="$BUILD_DIR/install"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVORNEL_BUILD_TESTS=OFF -DVORNEL_BUILD_BENCH=OFF \
      -DCMAKE_INSTALL_PREFIX="$PWD/$PREFIX" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
cmake --install "$BUILD_DIR" >/dev/null
exec "$PREFIX/app/VornelPrinter" "$@"
