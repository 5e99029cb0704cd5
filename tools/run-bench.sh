#!/usr/bin/env bash
# Runs every benchmark program in a build folder's bench/ (default build-bench); further arguments go to each.
set -euo pipefail
build="${1:-build-bench}"
shift || true
dir="$build/bench"
if [ ! -d "$dir" ]; then
  echo "No benchmarks in $dir: configure with -DQV_BENCH=ON" >&2
  exit 1
fi
# OpenCV's BLAS starts a spinning thread per core, which would take time from the figures measured.
export OPENBLAS_NUM_THREADS=1
status=0
found=0
for program in "$dir"/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")"
  "$program" "$@" || status=1
done
if [ "$found" -eq 0 ]; then
  echo "No benchmark programs in $dir" >&2
  exit 1
fi
exit "$status"
