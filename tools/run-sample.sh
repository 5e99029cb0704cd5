#!/usr/bin/env bash
# Renders a sample grid through the lens-distortion bundle with ofxhost and writes the images, as PNG,
# into out/ at the top of the repository: the grid, the grid distorted by a barrel lens, and that
# distorted grid undistorted again. Usage: tools/run-sample.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: tools/run-sample.sh BUILD_DIR}"
root="$(cd "$(dirname "$0")/.." && pwd)"
host="$build/Plugins/OpenFX/Host/ofxhost"
bundle="$build/Plugins/OpenFX/Qv/QuorvistaLensDistortion.ofx.bundle"
if [ ! -x "$host" ]; then
  echo "run-sample: the host $host has not been built (make run builds it)" >&2
  exit 1
fi
if [ ! -d "$bundle" ]; then
  echo "run-sample: the plug-in bundle $bundle has not been built" >&2
  exit 1
fi
out="$root/out"
mkdir -p "$out"
"$host" grid "$out/grid.png" 1920 1080
lens=(--set "lensModel=Std. Radial 4th-order" --set r4C2=-0.08 --set r4C4=0.01 --set filter=Lanczos-3)
"$host" render "$bundle" --in "$out/grid.png" --out "$out/grid-distorted.png" --set "workflow=Redistorted 2" "${lens[@]}"
"$host" render "$bundle" --in "$out/grid-distorted.png" --out "$out/grid-undistorted.png" \
  --set "workflow=Undistorted 2" "${lens[@]}"
echo "Sample images in $out: grid.png (the input), grid-distorted.png (a barrel lens applied through the" \
  "plug-in) and grid-undistorted.png (that lens removed from it again)"
