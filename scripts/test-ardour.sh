#!/usr/bin/env bash
# GRUSK in Ardour 7, headless: not part of scripts/test.sh, because Ardour is a large install that
# the rest of the suite does not need. Installs Ardour if missing, builds the LV2 and VST3 bundles,
# then for each format creates an Ardour session with GRUSK on a MIDI track (ardour7-lua on the
# dummy audio backend), lists the parameters Ardour offers for automation, exports eight bars at
# 120 BPM with Ardour's own export and checks each export against the same eight bars from our own
# LV2 host: as long, audible, unclipped and with its onsets on the reference's.
# Usage: scripts/test-ardour.sh [work-dir]   (default: build/ardour-test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-"$root/build/ardour-test"}

"$root/scripts/install-deps.sh"
if ! command -v ardour7-lua > /dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends ardour
fi
"$root/scripts/build.sh" "$root/build" >/dev/null
ninja -C "$root/build" GRUSK_LV2 GRUSK_VST3 grusk-host >/dev/null
artefacts="$root/build/plugin/GRUSK_artefacts/Release"

rm -rf "$work"
mkdir -p "$work"
# A home of our own: Ardour's configuration and plugin cache, GRUSK's files.
export HOME="$work/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME/.config/ardour7" "$HOME/.vst3" "$HOME/.lv2"
cp -r "$artefacts/VST3/GRUSK.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/GRUSK.lv2" "$HOME/.lv2/"
# Ardour hides its dummy backend unless told otherwise.
cat > "$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
export LV2_PATH="$HOME/.lv2:/usr/lib/lv2"
# Same generators in every host, so the renders can be compared.
export GRUSK_SEED=20261213

# ardour7-lua never scans for plugins: this preloaded library has the script's first call make
# Ardour's plugin manager scan (VST3 bundles through ardour-vst3-scanner, as the GUI does).
g++ -shared -fPIC -O1 -o "$work/ardour_plugin_scan.so" "$root/scripts/hosts/ardour_plugin_scan.cpp" -ldl

"$root/build/tools/grusk-host" --bars 8 --bpm 120 --rate 48000 --block 256 --bits 32 --out "$work/reference.wav" \
  > "$work/reference.log"

for format in VST3 LV2; do
  echo "== GRUSK ($format) in Ardour"
  mkdir -p "$work/$format-export"
  GRUSK_ARDOUR_SESSION="$work/$format" GRUSK_ARDOUR_FORMAT=$format GRUSK_ARDOUR_BARS=8 \
    GRUSK_ARDOUR_EXPORT="$work/$format-export" LD_PRELOAD="$work/ardour_plugin_scan.so" \
    timeout 600 ardour7-lua "$root/scripts/hosts/ardour-render.lua" > "$work/$format.log" 2>&1 || {
      # Debian's Ardour 7.3 sometimes aborts with a corrupted heap while closing a session after a
      # Lua export, with Ardour's own ACE Reasonable Synth as well; the export is complete by then.
      if grep -q '^exported ' "$work/$format.log" && [ -s "$work/$format-export/grusk.wav" ]; then
        echo "note: ardour7-lua failed while closing the session, after the export: $(tail -n 1 "$work/$format.log")"
      else
        tail -n 40 "$work/$format.log"; echo "ardour7-lua failed for $format"; exit 1
      fi; }
  grep -E '^(plugin|params shown|exported)' "$work/$format.log"
  cp "$work/$format-export/grusk.wav" "$work/$format.wav"
done

python3 "$root/scripts/hosts/compare_renders.py" --reference "$work/reference.wav" \
  --vst3 "$work/VST3.wav" --lv2 "$work/LV2.wav" \
  --vst3-log "$work/VST3.log" --lv2-log "$work/LV2.log" \
  --params "$root/tests/tools/grusk_parameters.tsv"
