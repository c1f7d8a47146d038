#!/usr/bin/env bash
# Prints the slowest compile units and links of a Ninja build, from the build's own timing
# (.ninja_log, the last run of each step; the fuzz targets' build beside it is read too), and
# the sum of all step times, so that a change can see what it costs to build.
#   bash scripts/build-times.sh [build folder (build/test)] [rows per table (10)]
# The times are wall times of each step: on a busy machine they grow with the load.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build/test}
ROWS=${2:-10}

logs=()
for log in "$BUILD_DIR/.ninja_log" "$BUILD_DIR/fuzz/.ninja_log"; do
  [ -f "$log" ] && logs+=("$log")
done
if ((${#logs[@]} == 0)); then
  echo "no .ninja_log under $BUILD_DIR: build it with Ninja first (bash scripts/test.sh does)" >&2
  exit 1
fi

# One line per step: seconds, kind (compile, link, other), output.
steps=$(for log in "${logs[@]}"; do
  prefix=""
  [ "$log" != "$BUILD_DIR/.ninja_log" ] && prefix="fuzz/"
  awk -v prefix="$prefix" -F '\t' '
    /^#/ { next }
    { last[$4] = ($2 - $1) / 1000.0 }
    END {
      for (out in last) {
        kind = "other"
        if (out ~ /\.(o|obj|gch)$/) kind = "compile"
        else if (out ~ /-stamp\/|CMakeFiles\//) kind = "other"
        else if (out ~ /\.(a|so)$/ || out !~ /[^\/]\.[A-Za-z0-9_]+$/) kind = "link"
        printf "%.2f\t%s\t%s%s\n", last[out], kind, prefix, out
      }
    }' "$log"
done)

table() {
  local kind=$1 title=$2
  echo "$title"
  # The rows are cut by awk, which reads to the end: head would close the pipe early and
  # sort's broken pipe would end the script (pipefail) before the other tables.
  printf '%s\n' "$steps" | awk -F '\t' -v k="$kind" '$2 == k' | sort -t $'\t' -k1,1 -rn |
    awk -F '\t' -v rows="$ROWS" 'NR <= rows { printf "  %8.2f s  %s\n", $1, $3 }'
}

table compile "Slowest compile units:"
table link "Slowest links and archives:"
printf '%s\n' "$steps" | awk -F '\t' '
  { sum[$2] += $1; n[$2]++; total += $1 }
  END {
    printf "Steps: %d compile units (%.1f min), %d links and archives (%.1f min), %d other (%.1f min); %.1f min in all\n",
      n["compile"], sum["compile"] / 60, n["link"], sum["link"] / 60, n["other"], sum["other"] / 60, total / 60
  }'
