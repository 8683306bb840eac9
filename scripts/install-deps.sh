#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the tools need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config
  juce-modules-source lv2-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev libx11-dev libxext-dev
  libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
  libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
  libjack-jackd2-dev
  # tests and tools
  libgtest-dev libbenchmark-dev liblilv-dev lilv-utils jalv clang libclang-rt-14-dev
  sox xvfb xauth imagemagick x11-utils fonts-dejavu-core
  jackd2 python3 python3-xlib clang-format-14
  # the UI session script (scripts/ui_session.py): input, and MIDI into the plugin over JACK
  xdotool python3-jack-client
  # the drop target window for real drags out of the editor (tests/tools/droptarget)
  libgtk-3-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
