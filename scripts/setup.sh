#!/usr/bin/env bash
# Installs the Debian packages this project builds, tests and runs with, when any is missing.
# Used by both README commands; safe to run again (it does nothing when all are present).
set -euo pipefail

PACKAGES=(
  # toolchain and test tools
  g++ cmake make pkg-config git clang libgtest-dev libgmock-dev libbenchmark-dev
  # shared toolkit
  nlohmann-json3-dev libpcre2-dev libicu-dev libfmt-dev libcli11-dev
  # store, digests, HTTPS client (and the system certificate store it checks against)
  libsqlite3-dev sqlite3 libssl-dev libcurl4-openssl-dev ca-certificates
  # loopback fake of the cloud services for tests
  libcpp-httplib-dev
  # window host, dialogs, desktop integration
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev xvfb xauth xdg-utils
  # printing, fonts, drawing
  libcups2-dev cups cups-bsd printer-driver-cups-pdf poppler-utils libcairo2-dev
  libfontconfig-dev libfreetype-dev fonts-noto-cjk libpng-dev
)

# Packages only the benchmarks' peers need ("--bench").
BENCH_PACKAGES=(
  # the peer of the cloud recognition client's benchmark
  curl
)

if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=("${BENCH_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing missing packages: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
