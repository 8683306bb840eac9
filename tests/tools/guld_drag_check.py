#!/usr/bin/env python3
"""Real drags out of the GRUSK window: the installed bundle in jalv.gtk3 under Xvfb (scripts/ui_session.py)
and a drop target window (grusk-drop-target) on the same screen that prints what it receives.

Checks, with the groove and friction knobs at rest:
  1. after 20 s of playing, a click on DRA UT WAV writes a 24-bit stereo WAV of about 20 s into the
     music folder's GULD folder and reveals that folder;
  2. DRA UT MIDI dropped on the target delivers a file:// URI of a format-1 file with a tempo track and
     one track per lane, every note written with its note-off 216 ticks later, whose notes are the ones
     the plugin sent over the same stretch;
  3. GULD, BYGG BEAT, ÅTERKALLA brings the bookmarked pattern back exactly (DRA MIDI's files before
     and after are byte for byte the same, the one in between differs);
  4. DRA MIDI dropped on the target gives four bars whose notes equal the plugin's MIDI output over the
     first four bars at the same tempo; a click reveals the folder;
  5. an empty pattern starts no drag, and the button drags again once the pattern has notes.

Usage: guld_drag_check.py --drop-target BIN [--bundle DIR] [--work DIR] [--period FRAMES]
Exit status 0 when no check failed. The plugin's own output is only comparable over stretches
without JACK xruns (a late cycle's MIDI is lost on its way to JACK); the four-bar recording is
repeated until one has none, and a comparison over a stretch with xruns is reported as skipped.
"""

import argparse
import glob
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import ui_session as U  # noqa: E402

REST = ["svang", "ratchet", "fyll", "mutera", "accent", "pump", "dejavu", "rulle", "dnamangd", "drag1", "drag2",
        "drag3", "drag4", "drag5", "troghet", "jitter", "interlock", "dwell", "turing", "svans", "lasgroove", "drift",
        "ettan", "dna"]
RATE, BPM, PPQ = 48000, 120.0, 960
FRAMES_PER_TICK = RATE * 60.0 / BPM / PPQ


def guld(x, y):
    return 12 + x, 1188 + y


BUTTON = {"GULD": guld(919, 19), "RECALL": guld(1013, 19), "WAV": guld(1107, 19), "MIDI": guld(1201, 19),
          "DRA MIDI": (645, 298), "BYGG BEAT": (263, 45), "bank A": (115, 298)}


# ---------------------------------------------------------------- Standard MIDI Files

def read_smf(path):
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise ValueError("not a MIDI file")
    fmt, ntrk, div = struct.unpack(">HHH", data[8:14])
    pos, tracks = 14, []
    for _ in range(ntrk):
        length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        t, pos = data[pos + 8:pos + 8 + length], pos + 8 + length
        i, tick, status, events = 0, 0, 0, []

        def vlq():
            nonlocal i
            v = 0
            while True:
                b = t[i]
                i += 1
                v = (v << 7) | (b & 0x7F)
                if not b & 0x80:
                    return v
        while i < len(t):
            tick += vlq()
            if t[i] & 0x80:
                status = t[i]
                i += 1
            if status == 0xFF:
                kind = t[i]
                i += 1
                n = vlq()
                events.append((tick, "meta", kind, t[i:i + n]))
                i += n
            elif status in (0xF0, 0xF7):
                i += vlq()
            else:
                n = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                events.append((tick, "midi", status, t[i:i + n]))
                i += n
        tracks.append(events)
    return fmt, div, tracks


def note_ons(track):
    return [(tick, d[0], d[1], (st & 15) + 1) for tick, kind, st, d in track
            if kind == "midi" and st & 0xF0 == 0x90 and d[1] > 0]


def note_off_ticks(track):
    return {(tick, d[0]) for tick, kind, st, d in track
            if kind == "midi" and (st & 0xF0 == 0x80 or (st & 0xF0 == 0x90 and d[1] == 0))}


def meta(track, kind):
    return [payload for _, k, t, payload in track if k == "meta" and t == kind]


def dump_note_ons(path):
    out = []
    for line in open(path, errors="replace"):
        frame, _, rest = line.strip().partition(":")
        b = rest.split()
        if frame.strip().isdigit() and len(b) >= 3 and b[0].lower().startswith("9") and int(b[2], 16) > 0:
            out.append((int(frame), int(b[1], 16), int(b[2], 16)))
    return out


def compare(file_ons, dump, period):
    """The file's notes against the plugin's, lane by lane: the same notes with the same velocities in
    the same order, at the same times once whole JACK periods the plugin skipped (xruns) are taken out.
    Both are timed from their first note. Returns (problems, text)."""
    if not file_ons or not dump:
        return 1, f"{len(file_ons)} notes in the file, {len(dump)} from the plugin"
    first_tick, first_frame = min(t for t, _, _ in file_ons), dump[0][0]
    problems, residual, skipped, compared = 0, 0.0, 0, 0
    for key in sorted({n for _, n, _ in file_ons}):
        mine = sorted((t, v) for t, n, v in file_ons if n == key)
        theirs = [(f, v) for f, n, v in dump if n == key][:len(mine)]
        if len(theirs) != len(mine):
            problems += 1
            continue
        for (tick, va), (frame, vb) in zip(mine, theirs):
            problems += va != vb
            d = (frame - first_frame) - (tick - first_tick) * FRAMES_PER_TICK
            k = round(d / period)
            skipped = max(skipped, abs(k))
            residual = max(residual, abs(d - k * period))
            compared += 1
    problems += residual > FRAMES_PER_TICK
    return problems, (f"{compared} of {len(file_ons)} notes compared, {problems} problems; largest timing "
                      f"difference {residual:.1f} frames besides {skipped} skipped periods")


# ---------------------------------------------------------------- the session

class Check:
    def __init__(self, args):
        self.work = os.path.abspath(args.work)
        os.makedirs(self.work, exist_ok=True)
        self.home = os.path.join(self.work, "home")
        self.bin = os.path.join(self.work, "bin")
        os.makedirs(self.bin, exist_ok=True)
        # Revealing a file starts xdg-open: a stand-in notes what it was asked to show.
        self.reveals = os.path.join(self.work, "reveals.log")
        with open(os.path.join(self.bin, "xdg-open"), "w") as f:
            f.write(f'#!/bin/sh\necho "$*" >> "{self.reveals}"\n')
        os.chmod(os.path.join(self.bin, "xdg-open"), 0o755)
        os.environ["PATH"] = self.bin + ":" + os.environ["PATH"]
        self.s = U.Session.start(directory=os.path.join(self.work, "session"), bundle=args.bundle,
                                 screen=(2600, 1500), home=self.home, language="sv",
                                 controls={k: 0 for k in REST}, timeout=90, period=args.period)
        self.period = args.period
        self.drop_log = os.path.join(self.work, "drop.out")
        self.drop = subprocess.Popen([args.drop_target, "--x", "1500", "--y", "200", "--width", "600", "--height",
                                      "500"], stdout=open(self.drop_log, "w"), stderr=subprocess.STDOUT,
                                     env=self.s.env)
        end = time.monotonic() + 10
        while "READY" not in open(self.drop_log).read():
            if time.monotonic() > end:
                raise U.SessionError("the drop target did not come up")
            time.sleep(0.1)
        self.failures = []

    def close(self):
        self.drop.terminate()
        self.drop.wait()
        return self.s.stop()

    def skip(self, what):
        print("skip  " + what, flush=True)

    def expect(self, ok, what):
        print(("ok    " if ok else "FAIL  ") + what, flush=True)
        if not ok:
            self.failures.append(what)

    def reveal_lines(self):
        return open(self.reveals).read().splitlines() if os.path.exists(self.reveals) else []

    def drag_to_target(self, design_from):
        """Drags from a design point onto the drop target; returns the files it received."""
        before = len(open(self.drop_log).read())
        sx, sy = self.s.to_screen(*design_from)
        steps = [["mousemove", "--sync", sx, sy], ["mousedown", 1]]
        for i in range(1, 31):
            steps += [["sleep", 0.03], ["mousemove", int(sx + (1800 - sx) * i / 30), int(sy + (450 - sy) * i / 30)]]
        steps += [["sleep", 0.3], ["mouseup", 1]]
        self.s._xdotool(*steps, wait=1.5)
        got = open(self.drop_log).read()[before:]
        uris = [line[5:] for line in got.splitlines() if line.startswith("DROP ")]
        files = [line[5:].rsplit(" ", 1)[0] for line in got.splitlines() if line.startswith("FILE ")]
        return uris, files

    def record(self, name):
        path = os.path.join(self.work, name + ".txt")
        proc = subprocess.Popen(["stdbuf", "-oL", "jack_midi_dump", "-a", "gulddump"], stdout=open(path, "w"),
                                stderr=subprocess.STDOUT, env=self.s.env)
        while "gulddump:input" not in self.s._run(["jack_lsp"]).stdout:
            time.sleep(0.05)
        self.s._run(["jack_connect", "grusk:out", "gulddump:input"])
        return proc, path

    def xruns(self):
        return open(os.path.join(self.work, "session", "jackd.log"), errors="replace").read().count("XRun")

    def run(self):
        s = self.s
        # 1. 20 s of playing, then a click on DRA UT WAV.
        x0 = self.xruns()
        proc, all_notes = self.record("played")
        s.transport(True, bpm=BPM, locate_frame=0)
        time.sleep(20.5)
        s.click(*BUTTON["WAV"])
        time.sleep(0.6)
        wavs = glob.glob(os.path.join(self.home, "Music", "Vindskafte", "GRUSK GULD", "*.wav"))
        info = subprocess.run(["soxi", wavs[0]], capture_output=True, text=True).stdout if wavs else ""
        seconds = float(subprocess.run(["soxi", "-D", wavs[0]], capture_output=True, text=True).stdout or 0) \
            if wavs else 0
        self.expect(len(wavs) == 1 and "24-bit" in info and "Channels       : 2" in info and 19.5 < seconds < 22.0,
                    f"DRA UT WAV click: {wavs[0] if wavs else 'no file'}, {seconds:.2f} s, 24-bit stereo")
        self.expect(any(line.endswith("GRUSK GULD") for line in self.reveal_lines()), "the GULD folder is shown")

        # 2. DRA UT MIDI onto the target.
        uris, files = self.drag_to_target(BUTTON["MIDI"])
        proc.terminate()
        proc.wait()
        self.expect(len(uris) == 1 and uris[0].startswith("file:///") and " " not in uris[0] and len(files) == 1,
                    f"DRA UT MIDI delivers {uris}")
        if files:
            fmt, div, tracks = read_smf(files[0])
            names = [meta(t, 3)[0].decode() if meta(t, 3) else "" for t in tracks[1:]]
            self.expect(fmt == 1 and div == PPQ and len(tracks) == 7 and meta(tracks[0], 0x51)
                        and names == ["KICK", "VIRVEL", "HAT", "PERC", "TON", "TEXTUR"],
                        f"format {fmt}, {div} ticks, {len(tracks)} tracks {names}")
            ons = [n for t in tracks[1:] for n in note_ons(t)]
            full = all((tick + 216, note) in note_off_ticks(t) for t in tracks[1:] for tick, note, _, _ in note_ons(t))
            self.expect(bool(ons) and full, f"{len(ons)} notes, each written with its note-off 216 ticks later")
            if self.xruns() != x0:
                self.skip(f"GULD MIDI against the plugin's output: {self.xruns() - x0} xruns meanwhile, and a late "
                          "cycle's MIDI does not reach JACK")
            else:
                bad, text = compare([(tick, note, vel) for tick, note, vel, _ in ons], dump_note_ons(all_notes),
                                    self.period)
                self.expect(bad == 0, "GULD MIDI against the plugin's output: " + text)

        # 3. GULD, BYGG BEAT, ÅTERKALLA.
        s.click(*BUTTON["GULD"])
        time.sleep(0.4)
        _, before = self.drag_to_target(BUTTON["DRA MIDI"])
        s.click(*BUTTON["BYGG BEAT"])
        time.sleep(1.0)
        _, between = self.drag_to_target(BUTTON["DRA MIDI"])
        s.click(*BUTTON["RECALL"])
        time.sleep(0.4)
        s.screenshot(os.path.join(self.work, "recalled.png"))
        _, after = self.drag_to_target(BUTTON["DRA MIDI"])
        same = lambda a, b: open(a, "rb").read() == open(b, "rb").read()  # noqa: E731
        self.expect(before and between and after and same(before[0], after[0]) and not same(before[0], between[0]),
                    "ÅTERKALLA brings back the bookmarked pattern exactly")

        # 4. DRA MIDI against the plugin's first four bars.
        clean = False
        for attempt in range(8):
            s.transport(False)
            time.sleep(0.3)
            x0 = self.xruns()
            proc, bars = self.record(f"four-bars-{attempt}")
            time.sleep(0.3)
            s.transport(True, bpm=BPM, locate_frame=0)
            time.sleep(9.0)
            s.transport(False)
            time.sleep(0.5)
            proc.terminate()
            proc.wait()
            if self.xruns() == x0:
                clean = True
                break
        uris, files = self.drag_to_target(BUTTON["DRA MIDI"])
        self.expect(len(files) == 1 and " " not in uris[0], f"DRA MIDI delivers {uris}")
        if files:
            fmt, div, tracks = read_smf(files[0])
            ends = [max(tick for tick, *_ in t) for t in tracks]
            self.expect(fmt == 1 and len(tracks) == 7 and set(ends) == {16 * PPQ}, f"four bars: tracks end at {ends}")
            ons = [(tick, note, vel) for t in tracks[1:] for tick, note, vel, _ in note_ons(t)]
            if not clean:
                self.skip("DRA MIDI against the plugin's first four bars: every recording had xruns")
            else:
                bad, text = compare(ons, dump_note_ons(bars), self.period)
                self.expect(bad == 0, "DRA MIDI against the plugin's first four bars: " + text)
        n = len(self.reveal_lines())
        s.click(*BUTTON["DRA MIDI"])
        time.sleep(1.0)
        self.expect(any(line.endswith("GRUSK MIDI") for line in self.reveal_lines()[n:]), "a click shows the file's folder")

        # 5. An empty pattern: "Töm" from bank A's menu (its second item), then a drag.
        s.click(*BUTTON["bank A"], button=3)
        time.sleep(0.8)
        s.click(142, 344)
        time.sleep(0.8)
        uris, _ = self.drag_to_target(BUTTON["DRA MIDI"])
        self.expect(not uris, "an empty pattern starts no drag")
        s.click(*BUTTON["BYGG BEAT"])
        time.sleep(1.0)
        uris, _ = self.drag_to_target(BUTTON["DRA MIDI"])
        self.expect(len(uris) == 1, "with notes again, DRA MIDI drags again")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--drop-target", required=True)
    ap.add_argument("--bundle", default=os.path.expanduser("~/.lv2/GRUSK.lv2"))
    ap.add_argument("--work", default="/tmp/grusk-guld-drag-check")
    ap.add_argument("--period", type=int, default=1024, help="JACK's block size (default %(default)s)")
    args = ap.parse_args()
    check = Check(args)
    try:
        check.run()
    finally:
        status = check.close()
    check.expect(status == 0, f"jalv closed cleanly (exit status {status})")
    print(f"{len(check.failures)} failed")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
