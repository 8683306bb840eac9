#!/usr/bin/env bash
# Opens the bundle's editor in jalv.gtk3 on a virtual X server, with a JACK server on the dummy
# backend, and takes a screenshot of the whole screen.
#
# Usage: grusk_ui_test.sh BUNDLE_DIR SCREENSHOT.png
# Prints the screenshot's path. Exits non-zero when the editor does not come up, jalv dies,
# or the screenshot is blank.
set -u

bundle=$(cd "$1" && pwd)
png=$2
uri="https://vindskafte.se/plugins/grusk"
screen_w=1600
screen_h=1200

for tool in jackd jack_wait jalv.gtk3 xvfb-run xwininfo import identify convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/grusk-ui.XXXXXX")
server="grusk-ui-$$"
jack_pid=""

cleanup() {
  if [ -n "$jack_pid" ] && kill -0 "$jack_pid" 2>/dev/null; then
    kill "$jack_pid" 2>/dev/null
    for _ in $(seq 1 20); do kill -0 "$jack_pid" 2>/dev/null || break; sleep 0.25; done
    kill -9 "$jack_pid" 2>/dev/null
    wait "$jack_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$(dirname "$png")"
rm -f "$png"

export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
export JACK_DEFAULT_SERVER="$server"
export JACK_NO_AUDIO_RESERVATION=1
export JACK_NO_START_SERVER=1

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!

if ! jack_wait -s "$server" -w -t 15 >/dev/null 2>&1; then
  echo "FAIL: the JACK server did not start"
  cat "$work/jackd.log"
  exit 1
fi

# Everything on the X server happens inside xvfb-run, which owns the display's lifetime.
cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
work=$1 uri=$2 png=$3

jalv.gtk3 "$uri" >"$work/jalv.log" 2>&1 &
jalv_pid=$!

found=""
for _ in $(seq 1 120); do
  if ! kill -0 "$jalv_pid" 2>/dev/null; then
    wait "$jalv_pid"
    echo "FAIL: jalv.gtk3 exited with status $? before its window appeared"
    exit 1
  fi
  if xwininfo -root -tree 2>/dev/null | grep -q '"GRUSK"'; then
    found=yes
    break
  fi
  sleep 0.25
done

if [ -z "$found" ]; then
  echo "FAIL: no window titled GRUSK after 30 s"
  kill -9 "$jalv_pid" 2>/dev/null
  exit 1
fi

# Time for the editor's first paints and a few of its timer ticks.
sleep 3
xwininfo -root -tree >"$work/tree.txt" 2>&1
import -window root "$png"

kill -TERM "$jalv_pid" 2>/dev/null
for _ in $(seq 1 40); do kill -0 "$jalv_pid" 2>/dev/null || break; sleep 0.25; done
if kill -0 "$jalv_pid" 2>/dev/null; then
  echo "FAIL: jalv.gtk3 did not close within 10 s"
  kill -9 "$jalv_pid" 2>/dev/null
  exit 1
fi
wait "$jalv_pid"
status=$?
# jalv closes cleanly on SIGTERM; a crash while the editor is torn down shows up here.
if [ "$status" -ne 0 ] && [ "$status" -ne 143 ]; then
  echo "FAIL: jalv.gtk3 exited with status $status when closed"
  exit 1
fi
exit 0
SESSION
chmod +x "$work/session.sh"

timeout -k 10 120 xvfb-run -a -s "-screen 0 ${screen_w}x${screen_h}x24 -nolisten tcp" \
  "$work/session.sh" "$work" "$uri" "$png"
status=$?

fail=0
if [ "$status" -ne 0 ]; then
  echo "FAIL: the UI session ended with status $status"
  fail=1
fi

if ! grep -q "^UI: *$uri:UI" "$work/jalv.log" 2>/dev/null; then
  echo "FAIL: jalv did not load the plugin's own UI"
  fail=1
fi

# The editor keeps its design aspect ratio 1280 x 1312 at any scale.
if [ -f "$work/tree.txt" ]; then
  editor=$(grep -oE '[0-9]+x[0-9]+\+[0-9-]+\+[0-9-]+' "$work/tree.txt" | cut -d+ -f1 | awk -Fx '
    $1 >= 512 && $2 >= 524 { r = ($1 / $2) / (1280 / 1312); if (r > 0.99 && r < 1.01) { print $1 "x" $2; exit } }')
  if [ -z "$editor" ]; then
    echo "FAIL: no window with the editor's proportions:"
    cat "$work/tree.txt"
    fail=1
  else
    echo "editor window: $editor"
  fi
fi

if [ ! -s "$png" ]; then
  echo "FAIL: no screenshot"
  fail=1
else
  size=$(identify -format '%wx%h' "$png")
  colours=$(identify -format '%k' "$png")
  # The editor's area, below jalv's menu bar: drawn, so neither the black root nor a single colour.
  region_colours=$(convert "$png" -crop 500x500+0+30 +repage -format '%k' info:)
  region_mean=$(convert "$png" -crop 500x500+0+30 +repage -format '%[fx:mean]' info:)
  echo "screenshot $size, $colours colours; editor area $region_colours colours, mean $region_mean"
  if [ "$size" != "${screen_w}x${screen_h}" ]; then
    echo "FAIL: the screenshot is $size"
    fail=1
  fi
  if [ "$region_colours" -lt 2 ] || awk -v m="$region_mean" 'BEGIN { exit !(m < 0.001) }'; then
    echo "FAIL: the editor area is blank"
    fail=1
  fi
fi

if [ "$fail" -ne 0 ]; then
  echo "--- jalv log"
  cat "$work/jalv.log" 2>/dev/null
  exit 1
fi

echo "screenshot: $png"
exit 0
