#!/usr/bin/env python3
"""GRUSK plays in a real LV2 host: renders through grusk-host and checks the sound and the MIDI it sends.

Usage: grusk_play_test.py CHECK --host PATH --bundle DIR --work DIR
CHECK is one of: render, transport, perform.
"""

import argparse
import math
import os
import subprocess
import sys

RATE = 48000
from lv2test import NO_DISPLAY, check, failures, lv2_path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "hosts"))
from compare_renders import onsets, read_wav  # noqa: E402


class Host:
    def __init__(self, args):
        self.args = args
        # GRUSK_SEED fixes the generators, so two renders of one state are identical.
        self.env = dict(os.environ, LV2_PATH=lv2_path(args.bundle), HOME=os.path.join(args.work, "home"),
                        GRUSK_SEED="20261212", DISPLAY=NO_DISPLAY)
        os.makedirs(self.env["HOME"], exist_ok=True)

    def run(self, extra, name):
        wav = os.path.join(self.args.work, name + ".wav")
        midi = os.path.join(self.args.work, name + ".midi.txt")
        params = os.path.join(self.args.work, name + ".params.txt")
        cmd = [self.args.host, "--rate", str(RATE), "--block", "256", "--bits", "32", "--out", wav,
               "--midi-out", midi, "--param-out", params] + extra
        print("$ " + " ".join(cmd))
        p = subprocess.run(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        sys.stdout.write(p.stdout.decode("utf-8", "replace"))
        if not check(p.returncode == 0, "%s failed: %s" % (name, p.stderr.decode("utf-8", "replace")[-2000:])):
            return None
        return read_wav(wav), read_midi(midi), read_params(params)


def read_midi(path):
    events = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            parts = line.split("\t")
            events.append((int(parts[0]), int(parts[1], 16), [int(x) for x in parts[2:]]))
    return events


def read_params(path):
    out = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                frame, pid, value = line.rstrip("\n").split("\t")
                out.append((int(frame), pid, float(value)))
    return out


def note_ons(midi, notes=range(36, 42)):
    return [(f, d[0], d[1]) for f, s, d in midi if (s & 0xF0) == 0x90 and d[1] > 0 and d[0] in notes]


# The friction layer moves hits on purpose; timing checks switch it off.
STILL = ["--param", "drag1=0", "--param", "drag2=0", "--param", "drag3=0", "--param", "drag4=0",
         "--param", "drag5=0", "--param", "troghet=0", "--param", "jitter=0", "--param", "interlock=0",
         "--param", "dwell=0", "--param", "turing=0", "--param", "svans=0", "--param", "svang=0"]


def check_render(host):
    result = host.run(["--bars", "16", "--bpm", "120", "--settle-ms", "300"], "fresh")
    if result is None:
        return
    (left, right), midi, _ = result
    n = len(left)
    check(n == 16 * 4 * RATE // 2, "16 bars at 120 BPM are %d frames, got %d" % (16 * 4 * RATE // 2, n))
    nonfinite = sum(1 for ch in (left, right) for x in ch if not math.isfinite(x))
    check(nonfinite == 0, "%d non-finite samples" % nonfinite)
    peak = max(max(abs(x) for x in left), max(abs(x) for x in right))
    check(peak <= 1.0, "peak above full scale: %f" % peak)
    check(peak > 0.1, "the beat is (nearly) silent: peak %f" % peak)
    for name, ch in (("left", left), ("right", right)):
        dc = sum(ch) / n
        check(abs(dc) < 0.01, "%s channel has DC %f" % (name, dc))

    hits = note_ons(midi)
    check(len(hits) > 100, "only %d hits in 16 bars" % len(hits))
    lanes = {note - 36 for _, note, _ in hits}
    check(len(lanes) >= 4, "hits only on lanes %s" % sorted(lanes))
    check(all(36 <= note <= 41 for _, note, _ in hits), "notes outside 36..41")

    mono = [(a + b) * 0.5 for a, b in zip(left, right)]
    heard = onsets(mono)
    frames = sorted(f for f, _, _ in hits)
    import bisect

    def near(f):
        i = bisect.bisect_left(frames, f - 600)
        return i < len(frames) and frames[i] <= f + 200

    matched = sum(1 for f in heard if near(f))
    print("onsets heard %d, on a hit %d, hits sent %d" % (len(heard), matched, len(frames)))
    check(len(heard) > 50, "too few onsets heard: %d" % len(heard))
    check(matched >= 0.9 * len(heard), "only %d of %d onsets lie on a hit" % (matched, len(heard)))


def transport_beats(events, total, bpm, rate=RATE):
    """Frames of every quarter-note line the transport passes while rolling, for a list of
    (frame, kind, value) events: ('tempo', bpm), ('stop', None), ('play', None), ('locate', qn)."""
    pos, playing, frame = 0.0, True, 0
    beats = []
    events = sorted(events) + [(total, "end", None)]
    for at, kind, value in events:
        while playing and frame < at:
            step = bpm / 60.0 / rate
            nxt = math.floor(pos + 1e-9) + 1 if abs(pos - round(pos)) > 1e-9 else round(pos)
            if abs(pos - round(pos)) < 1e-9:
                beats.append(frame)
                nxt = round(pos) + 1
            dist = int(math.ceil((nxt - pos) / step - 1e-9))
            if frame + dist >= at:
                pos += step * (at - frame)
                frame = at
                break
            pos += step * dist
            pos = round(pos) if abs(pos - round(pos)) < 1e-6 else pos
            frame += dist
        frame = at
        if kind == "tempo":
            bpm = value
        elif kind == "stop":
            playing = False
        elif kind == "play":
            playing = True
        elif kind == "locate":
            pos = value
    return beats


def check_transport(host):
    # bar 3 tempo 90; bar 5 jump back to bar 2; stop for a beat at bar 7 (frames on the render grid)
    grid = 120
    f = lambda qn: int(round(qn * 60.0 / grid * RATE))
    t_tempo = f(8)
    f90 = lambda qn: t_tempo + int(round((qn - 8) * 60.0 / 90 * RATE))
    t_jump = f90(16)
    t_stop = f90(24)
    t_play = f90(25)
    total = f90(32)
    script = os.path.join(host.args.work, "transport.txt")
    with open(script, "w") as s:
        s.write("%df tempo 90\n%df locate 2:1\n%df stop\n%df play\n%df end\n" % (t_tempo, t_jump, t_stop, t_play, total))
    result = host.run(STILL + ["--script", script, "--settle-ms", "300"], "transport")
    if result is None:
        return
    _, midi, _ = result
    expected = transport_beats([(t_tempo, "tempo", 90), (t_jump, "locate", 4.0), (t_stop, "stop", None),
                                (t_play, "play", None)], total, 120)
    kicks = sorted(fr for fr, note, _ in note_ons(midi, [36]))
    import bisect
    missing = [b for b in expected if not any(abs(k - b) <= 2 for k in kicks[max(0, bisect.bisect_left(kicks, b) - 1):bisect.bisect_left(kicks, b) + 1])]
    print("beats %d, kicks %d, beats without a kick %d" % (len(expected), len(kicks), len(missing)))
    check(not missing, "beats without a kick at frames %s" % missing[:10])
    during_stop = [k for k in note_ons(midi) if t_stop < k[0] < t_play]
    check(not during_stop, "hits while the transport stood still: %s" % during_stop[:5])
    # Right after the jump back the kick lands on the jump frame itself.
    check(any(abs(k - t_jump) <= 2 for k in kicks), "no kick on the jump back")


def check_perform(host):
    state_blob = os.path.join(host.args.work, "perform.blob")
    # One instance's beat for every render, so renders can be compared sample for sample.
    host.run(["--frames", "0", "--state-blob", state_blob], "perform-state")
    base = ["--load-state-blob", state_blob, "--bars", "8", "--settle-ms", "500"]

    plain = host.run(base, "plain")
    again = host.run(base, "again")
    if plain is None or again is None:
        return
    check(plain[0][0] == again[0][0], "the same state does not render the same audio twice")

    # MÖRKER (note 55) held over bars 3-4 closes the WONKY filter: the top end goes.
    dark = host.run(base + ["--event", "3:1 note 55 100 8b"], "dark")
    if dark is not None:
        a0, a1 = f_at(3), f_at(5)

        def brightness(ch):
            seg = ch[a0:a1]
            diff = sum((seg[i] - seg[i - 1]) ** 2 for i in range(1, len(seg)))
            return diff / max(sum(x * x for x in seg), 1e-9)

        b_plain, b_dark = brightness(plain[0][0]), brightness(dark[0][0])
        print("brightness plain %.5f, dark %.5f" % (b_plain, b_dark))
        check(b_dark < 0.3 * b_plain, "MÖRKER did not darken the sound (%.5f vs %.5f)" % (b_dark, b_plain))
        check(dark[0][0][:a0] == plain[0][0][:a0], "the sound changed before MÖRKER was pressed")

    # Every other performance note changes the sound while held.
    for note in (49, 50, 51, 52, 53, 54, 56):
        forced = host.run(base + ["--event", "3:1 note %d 100 4b" % note], "note%d" % note)
        if forced is None:
            continue
        a0, a1 = f_at(3), f_at(4)
        changed = sum(1 for x, y in zip(forced[0][0][a0:a1], plain[0][0][a0:a1]) if abs(x - y) > 1e-4)
        check(changed > 0.2 * (a1 - a0), "note %d changed only %d samples" % (note, changed))

    # Note 57 builds a new beat; CC 1 moves the crossfader, which the plugin reports to the host.
    built = host.run(base + ["--event", "2:1 note 57 100 100ms", "--event", "2:1 cc 1 127",
                             "--block-sleep-us", "300"], "build")
    if built is not None:
        before = [(f, n) for f, n, _ in note_ons(plain[1]) if f >= f_at(5)]
        after = [(f, n) for f, n, _ in note_ons(built[1]) if f >= f_at(5)]
        check(before != after, "note 57 did not build a new beat")
        xf = [v for _, pid, v in built[2] if pid.endswith("xfade")]
        check(xf and abs(xf[-1] - 1.0) < 1e-6, "CC 1 did not move xfade to 1: %s" % xf)


def f_at(bar, bpm=120):
    return int(round((bar - 1) * 4 * 60.0 / bpm * RATE))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("check", choices=["render", "transport", "perform"])
    ap.add_argument("--host", required=True)
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    host = Host(args)
    {"render": check_render, "transport": check_transport, "perform": check_perform}[args.check](host)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
