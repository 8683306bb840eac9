#!/usr/bin/env python3
"""The bundle's editor in jalv.gtk3 through the UI session script: the window comes up with the
editor's proportions and draws, a click lands where the design coordinates say, the host sees a
parameter the plugin changed, the plugin sends MIDI while the host transport rolls, and jalv
closes cleanly.

Exits 77 (skipped) only when this machine has no virtual X server and it is not CI."""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import ui_session  # noqa: E402

SKIP = 77


def png_size(path):
    out = subprocess.run(["identify", "-format", "%w %h %k", path], capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1]), int(out[2])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--screenshot", required=True)
    args = ap.parse_args()

    if shutil.which("Xvfb") is None:
        if os.environ.get("CI"):
            print("FAIL: Xvfb is missing on CI (scripts/install-deps.sh installs xvfb)")
            return 1
        print("SKIP: no virtual X server (Xvfb) on this machine")
        return SKIP

    failures = []

    def check(ok, what):
        print(("ok: " if ok else "FAIL: ") + what)
        if not ok:
            failures.append(what)

    started = time.monotonic()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    session = ui_session.Session.start(os.path.join(work, "session"), bundle=args.bundle,
                                       home=os.path.join(work, "home"), controls={"galen": 0.75})
    status = None
    try:
        print(f"started in {time.monotonic() - started:.1f} s")
        check("UI:" in session.jalv_log() and f"{ui_session.PLUGIN_URI}:UI" in session.jalv_log(),
              "jalv shows the plugin's own UI")

        x, y, w, h = session.window()
        check(abs(h - w * ui_session.DESIGN_HEIGHT / ui_session.DESIGN_WIDTH) <= 1.5,
              f"the plugin window {w}x{h} has the editor's proportions")

        shot = session.screenshot(args.screenshot)
        sw, sh, colours = png_size(shot)
        check((sw, sh) == (w, h) and colours > 1, f"the screenshot is the window's {w}x{h} and drawn ({colours} colours)")

        def pointer():
            where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=session.env,
                                   capture_output=True, text=True).stdout
            fields = dict(line.split("=", 1) for line in where.split())
            return int(fields["X"]), int(fields["Y"])

        # Design points map onto the window at its scale: a click in a corner outside every
        # control, and a hover near the opposite corner.
        scale = w / ui_session.DESIGN_WIDTH
        session.click(4, 4)
        expected = (x + round(4 * scale), y + round(4 * scale))
        check(pointer() == expected, f"the click at design (4, 4) landed at {expected}")
        session.move(1276, 1308)
        expected = (x + round(1276 * scale), y + round(1308 * scale))
        check(pointer() == expected and expected[0] < x + w and expected[1] < y + h,
              f"the pointer at design (1276, 1308) is at {expected}, inside the window")

        check(session.param("xfade") == 0.0, "the host sees the crossfader at its default")
        check(session.param("galen") == 0.75, "the host sees the value it set when it started")
        # The mod wheel moves the crossfader through the host-notifying setter.
        session.midi_send([0xB0, 1, 127])
        value = session.wait_for_param("xfade", lambda v: v == 1.0)
        check(value == 1.0, f"the host sees the crossfader moved by the mod wheel ({value})")

        session.transport(True, bpm=120)
        events = session.midi_record(1.5)
        notes = sorted({e["bytes"][1] for e in events if len(e["bytes"]) == 3 and e["bytes"][0] == 0x90})
        check(bool(notes) and all(36 <= n <= 41 for n in notes), f"the plugin plays lane notes {notes}")
        pos = session.position() or {}
        check(pos.get("speed") == 1.0 and pos.get("beatsPerMinute") == 120.0,
              f"jalv hands the plugin the rolling transport at 120 BPM ({pos})")
        session.transport(False)
    finally:
        status = session.stop()
    check(status in (0, 143), f"jalv closed cleanly (status {status})")
    leftovers = [k for k, pid in session.state["pids"].items() if ui_session._alive(pid)]
    check(not leftovers, f"no process left running ({leftovers})")
    print(f"screenshot: {args.screenshot}; {time.monotonic() - started:.1f} s in all")
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except ui_session.SessionError as e:
        print(f"FAIL: {e}")
        sys.exit(1)
