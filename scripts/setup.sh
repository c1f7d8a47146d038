#!/usr/bin/env bash
# Installs the Debian packages this project builds, tests and runs with, when any is missing.
# Used by both README commands; safe to run again (it does nothing when all are present).
# With --bench it also installs BENCH_PACKAGES, which only the benchmarks' peers need; the
# README commands and CI never ask for them.
set -euo pipefail

with_bench=0
for arg in "$@"; do
  case "$arg" in
    --bench) with_bench=1 ;;
    *) echo "usage: $0 [--bench]" >&2; exit 2 ;;
  esac
done

PACKAGES=(
  # toolchain and test tools
  g++ cmake make pkg-config git clang libgtest-dev libgmock-dev libbenchmark-dev
  ninja-build lld  # the test command builds with Ninja and links with lld
  binutils  # nm, for the check that the installed program holds no test double
  # shared toolkit
  nlohmann-json3-dev libpcre2-dev libicu-dev libfmt-dev libcli11-dev
  # store, digests, HTTPS client (and the system certificate store it checks against)
  libsqlite3-dev sqlite3 libssl-dev libcurl4-openssl-dev ca-certificates
  media-types  # /etc/mime.types, the media types of image file extensions
  # loopback fake of the cloud services for tests
  libcpp-httplib-dev
  # window host, dialogs, desktop integration
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev xvfb xauth xdg-utils
  # the clipboard tests: xclip offers text, pictures and file lists on the test's X server
  xclip
  # the launcher: its splash on GTK 3, cairo and Pango, its window probe on libX11
  libpango1.0-dev
  # printing, fonts, drawing
  libcups2-dev cups cups-bsd printer-driver-cups-pdf poppler-utils libcairo2-dev
  libfontconfig-dev libfreetype-dev fonts-noto-cjk zlib1g-dev
  # image layer: codecs, EXIF orientation, filters (OpenCV core and imgproc only)
  libjpeg62-turbo-dev libpng-dev libwebp-dev libexif-dev
  libopencv-core-dev libopencv-imgproc-dev
  # local recognition engine (a child process; Simplified Chinese only)
  tesseract-ocr tesseract-ocr-chi-sim
  # phone service tests: network namespaces for a public peer (ip), the phone pages in a
  # headless browser; the QR code drawn to PNG (rsvg-convert) and read back (zbarimg)
  iproute2 chromium librsvg2-bin zbar-tools
  # the phone service's QR code
  libqrcodegencpp-dev
  # the table file import's workbook reader: zip archives from memory, streaming XML
  libzip-dev libexpat1-dev
  # its tests write workbooks with libxlsxwriter (linked by tests only)
  libxlsxwriter-dev
)

# Packages only a benchmark's peer needs (installed with --bench).
BENCH_PACKAGES=(
  # the photo preparation benchmark's peer: Pillow and numpy on Debian's python3
  python3 python3-pil python3-numpy
  # (python3 also runs the record queries benchmark's peer with its sqlite3 and json)
  # the intent model build benchmark's peer: scikit-learn's tf-idf
  python3-sklearn
  # the cloud recognition client's benchmark peer
  curl
  # the phone service's benchmarks: load generator and the web server they are compared with
  # (the photo upload benchmark sends with the curl above)
  wrk nginx
  # the post-update clean-up's benchmark peer: pkill
  procps
  # the table file import's benchmark peer: openpyxl on Debian's python3
  python3-openpyxl
)

wanted=("${PACKAGES[@]}")
if ((with_bench)); then
  # Expands to nothing for an empty list, also under set -u.
  wanted+=(${BENCH_PACKAGES[@]+"${BENCH_PACKAGES[@]}"})
fi

missing=()
for p in "${wanted[@]}"; do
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
