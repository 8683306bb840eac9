#!/usr/bin/env bash
# The main job on a fresh machine: install what is needed, build, install the LV2 bundle under
# ~/.lv2 and render a beat from a fresh instance (the four start loops) through our LV2 host.
# Usage: scripts/run.sh [output.wav]   (default: out/grusk-beat.wav)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/out/grusk-beat.wav"}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"

bundle=$(find "$root/build/plugin" -type d -name 'GRUSK.lv2' | head -n 1)
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/GRUSK.lv2"
cp -r "$bundle" "$HOME/.lv2/"
echo "installed: $HOME/.lv2/GRUSK.lv2"

mkdir -p "$(dirname "$out")"
LV2_PATH="$HOME/.lv2:/usr/lib/lv2:/usr/local/lib/lv2" \
  "$root/build/tools/grusk-host" --bars 16 --bpm 120 --rate 48000 --block 256 --settle-ms 1500 --out "$out"
echo "rendered: $out"
