#!/usr/bin/env bash
# Renders a sample grid through the lens-distortion bundle with ofxhost and writes the images, as PNG,
# into out/ at the top of the repository. Usage: tools/run-sample.sh BUILD_DIR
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
"$host" render "$bundle" --in "$out/grid.png" --out "$out/grid-copy.png"
echo "Sample images in $out: grid.png (the input) and grid-copy.png (rendered through the plug-in)"
