#!/usr/bin/env bash
# The main job on a fresh machine: install what is needed, build, install the three formats for the
# current user and render a beat from a fresh instance (the four start loops) through our LV2 host.
#   LV2 bundle      ~/.lv2/GRUSK.lv2
#   VST3 bundle     ~/.vst3/GRUSK.vst3
#   standalone app  ~/.local/bin/grusk, with a desktop entry in ~/.local/share/applications
# Usage: scripts/run.sh [output.wav]   (default: out/grusk-beat.wav)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/out/grusk-beat.wav"}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"

artefacts="$root/build/plugin/GRUSK_artefacts/Release"

install_bundle() { # <bundle> <folder>
  mkdir -p "$2"
  rm -rf "$2/$(basename "$1")"
  cp -r "$1" "$2/"
  echo "installed: $2/$(basename "$1")"
}
install_bundle "$artefacts/LV2/GRUSK.lv2" "$HOME/.lv2"
install_bundle "$artefacts/VST3/GRUSK.vst3" "$HOME/.vst3"

bin="$HOME/.local/bin"
apps="$HOME/.local/share/applications"
mkdir -p "$bin" "$apps"
install -m 755 "$artefacts/Standalone/GRUSK" "$bin/grusk"
sed "s|@GRUSK_EXEC@|$bin/grusk|" "$root/plugin/grusk.desktop.in" > "$apps/grusk.desktop"
echo "installed: $bin/grusk (start it with: grusk, or from the desktop menu: GRUSK)"

mkdir -p "$(dirname "$out")"
LV2_PATH="$HOME/.lv2:/usr/lib/lv2:/usr/local/lib/lv2" \
  "$root/build/tools/grusk-host" --bars 16 --bpm 120 --rate 48000 --block 256 --settle-ms 1500 --out "$out"
echo "rendered: $out"
