#!/usr/bin/env bash
# Installs what is missing, builds, installs into build/run/install and starts the program.
# VORNEL_PAGE_DIR may name the folder of the user-interface page (app65.html and the files
# beside it); without it the project's test page is installed as app65.html.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${VORNEL_BUILD_DIR:-build/run}
PREFIX="$BUILD_DIR/install"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVORNEL_BUILD_TESTS=OFF -DVORNEL_BUILD_BENCH=OFF \
      -DCMAKE_INSTALL_PREFIX="$PWD/$PREFIX" -DVORNEL_PAGE_DIR="${VORNEL_PAGE_DIR:-}" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
cmake --install "$BUILD_DIR" >/dev/null
exec "$PREFIX/app/VornelPrinter" "$@"
