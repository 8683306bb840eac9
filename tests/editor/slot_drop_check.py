#!/usr/bin/env python3
"""Real file drops on the loop slots: the bundle in jalv.gtk3 under Xvfb (scripts/ui_session.py), files
dropped by the XDND protocol (xdnd_drop.py), results read from screenshots of the slot's own rectangle.

Checks, on slot 2 of a fresh instance:
  1. a dropped WAV replaces the start loop within 5 s;
  2. a dropped text file is refused: the slot looks exactly as before;
  3. a dropped folder of 14 loops loads one of them; "<" loads another (the 14th), and ">" brings the
     first back pixel for pixel;
  4. right-click, "Töm platsen" empties the slot (its display goes dark but for the hint);
  5. right-click on the empty slot opens the file chooser rather than the menu.

Usage: slot_drop_check.py [--bundle DIR] [--work DIR]
Needs sox for the test sounds. Exit status 0 when every check passed, 77 when a tool is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import ui_session as U  # noqa: E402

DROP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xdnd_drop.py")
SLOT2 = (334, 124, 300, 136)     # design rectangle of slot 2
DISPLAY2 = (340, 130, 288, 95)   # its loop display
PREV2, NEXT2 = (586, 242), (615, 242)


def make_sounds(folder):
    def tone(path, hz, noise):
        parts = []
        for i, kind in enumerate(("sine %d" % hz, "whitenoise" if noise else "sine %d" % (hz * 2)) * 2):
            part = os.path.join(folder, "part%d.wav" % i)
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", part, "synth", "0.08"] + kind.split() +
                           ["fade", "0", "0.08", "0.07", "pad", "0", "0.17"], check=True, capture_output=True)
            parts.append(part)
        subprocess.run(["sox"] + parts + [path, "repeat", "1", "norm", "-3"], check=True, capture_output=True)
        for p in parts:
            os.remove(p)

    one = os.path.join(folder, "one")
    many = os.path.join(folder, "fourteen")
    os.makedirs(one, exist_ok=True)
    os.makedirs(many, exist_ok=True)
    tone(os.path.join(one, "Trumloop.wav"), 60, False)
    with open(os.path.join(one, "notes.txt"), "w") as f:
        f.write("not a sound\n")
    for i in range(1, 15):
        tone(os.path.join(many, "loop%02d.wav" % i), 40 + i * 23, i % 2 == 0)
    return os.path.join(one, "Trumloop.wav"), os.path.join(one, "notes.txt"), many


class Check:
    def __init__(self, session, work):
        self.s, self.work, self.failed, self.shot = session, work, 0, 0

    def region(self, rect):
        """A PNG of one design rectangle of the window."""
        self.shot += 1
        whole = self.s.screenshot(os.path.join(self.work, "shot%02d.png" % self.shot))
        x, y, w, h = rect
        scale = self.s.scale()
        crop = "%dx%d+%d+%d" % (round(w * scale), round(h * scale), round(x * scale), round(y * scale))
        out = whole.replace(".png", "-part.png")
        subprocess.run(["convert", whole, "-crop", crop, "+repage", out], check=True)
        return out

    @staticmethod
    def differing(a, b):
        r = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", a, b, "null:"], capture_output=True, text=True)
        return int(float(r.stderr.split()[0]))

    @staticmethod
    def lit(path):
        """Share of pixels clearly brighter than the dark display."""
        r = subprocess.run(["convert", path, "-colorspace", "gray", "-threshold", "35%", "-format", "%[fx:mean]",
                            "info:"], capture_output=True, text=True, check=True)
        return float(r.stdout)

    def expect(self, ok, what):
        print(("ok      " if ok else "FAILED  ") + what)
        self.failed += 0 if ok else 1

    def drop(self, x, y, *files):
        sx, sy = self.s.to_screen(x, y)
        r = subprocess.run([sys.executable, DROP, "--display", self.s.env["DISPLAY"], str(sx), str(sy)] + list(files),
                           env=self.s.env, capture_output=True, text=True, timeout=30)
        return r.returncode == 0

    def until_changed(self, before, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            now = self.region(SLOT2)
            if self.differing(before, now) > 200:
                return now
            time.sleep(0.25)
        return None


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bundle")
    ap.add_argument("--work", default="/tmp/grusk-slot-drops")
    args = ap.parse_args(argv)
    for tool in ("sox", "convert", "compare", "xdotool"):
        if shutil.which(tool) is None:
            print("missing tool: " + tool)
            return 77

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    wav, txt, folder = make_sounds(os.path.join(args.work, "sounds"))
    s = U.Session.start(directory=os.path.join(args.work, "session"), bundle=args.bundle,
                        home=os.path.join(args.work, "home"), language="sv")
    try:
        c = Check(s, args.work)
        centre = (SLOT2[0] + SLOT2[2] // 2, SLOT2[1] + 60)

        start = c.region(SLOT2)
        t0 = time.monotonic()
        c.expect(c.drop(*centre, wav), "the WAV drop is finished by the window")
        loaded = c.until_changed(start, 5.0)
        c.expect(loaded is not None, "1. the dropped WAV shows within 5 s (%.1f s)" % (time.monotonic() - t0))
        loaded = loaded or c.region(SLOT2)

        c.drop(*centre, txt)
        time.sleep(1.0)
        c.expect(c.differing(loaded, c.region(SLOT2)) == 0, "2. a dropped text file changes nothing")

        c.drop(*centre, folder)
        c.expect(c.until_changed(loaded, 5.0) is not None, "3. the dropped folder loads a loop")
        first = c.region(DISPLAY2)
        s.click(*PREV2)
        c.expect(c.until_changed(loaded, 5.0) is not None and c.differing(first, c.region(DISPLAY2)) > 200,
                 '3. "<" loads another file of the folder')
        s.click(*NEXT2, wait=2.0)
        c.expect(c.differing(first, c.region(DISPLAY2)) == 0, '3. ">" brings the first one back')

        shown = c.lit(c.region(DISPLAY2))
        c.expect(shown > 0.04, "4. a loaded slot's display shows a waveform (lit %.3f)" % shown)
        s.click(484, 180, button=3, wait=0.8)
        # The menu opens below the slot view, its one item first.
        s.click(SLOT2[0] + 45, SLOT2[1] + SLOT2[3] + 14, wait=1.0)
        emptied = c.lit(c.region(DISPLAY2))
        c.expect(emptied < 0.03, '4. "Töm platsen" empties the slot (lit %.3f)' % emptied)

        s.click(484, 180, button=3, wait=1.5)
        full = s.screenshot(os.path.join(args.work, "chooser.png"), full=True)
        r = subprocess.run(["xdotool", "search", "--name", "Välj en loop eller en mapp"], env=s.env,
                           capture_output=True, text=True)
        c.expect(r.stdout.strip() != "", "5. right-click on the empty slot opens the chooser (%s)" % full)
        s.key("Escape", wait=0.5)
    finally:
        s.stop()
    print("%d check(s) failed" % c.failed if c.failed else "all checks passed")
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
