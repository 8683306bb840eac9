#!/usr/bin/env python3
"""Checks Ardour's exports of GRUSK (VST3 and LV2) against the same bars rendered by grusk-host.

Each export must be as long as the bars, audible, unclipped and in time: its onsets lie on the
reference render's onsets. The VST3 must show every parameter with a value; what Ardour shows of
the LV2's parameters is reported.
"""
import argparse
import array
import bisect
import math
import re
import sys

RATE = 48000
failures = []


def check(ok, msg):
    if not ok:
        failures.append(msg)
        print("FAIL: " + msg)
    return ok


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    pos, channels, bits, fmt = 12, 2, 32, 3
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = int.from_bytes(data[pos + 4:pos + 8], "little")
        if cid == b"fmt ":
            fmt = int.from_bytes(data[pos + 8:pos + 10], "little")
            channels = int.from_bytes(data[pos + 10:pos + 12], "little")
            bits = int.from_bytes(data[pos + 22:pos + 24], "little")
            if fmt == 0xFFFE:  # extensible: the sub-format's first two bytes
                fmt = int.from_bytes(data[pos + 32:pos + 34], "little")
        if cid == b"data":
            raw = data[pos + 8:pos + 8 + size]
            if fmt == 3 and bits == 32:
                samples = array.array("f")
                samples.frombytes(raw)
            elif fmt == 1 and bits == 16:
                ints = array.array("h")
                ints.frombytes(raw)
                samples = [v / 32768.0 for v in ints]
            else:
                raise RuntimeError("%s: WAV format %d/%d bits not read here" % (path, fmt, bits))
            return [samples[c::channels] for c in range(channels)]
        pos += 8 + size + (size & 1)
    raise RuntimeError("no data chunk in " + path)


def onsets(channel, hop=128):
    """Frames where the short-time energy jumps: a simple onset detector."""
    energies = []
    for i in range(0, len(channel) - hop, hop):
        seg = channel[i:i + hop]
        energies.append(sum(x * x for x in seg) / hop)
    found = []
    for k in range(2, len(energies)):
        prev = max(energies[k - 1], energies[k - 2], 1e-7)
        if energies[k] > 8 * prev and energies[k] > 1e-4:
            if not found or k * hop - found[-1] > 2048:
                found.append(k * hop)
    return found


def mono(channels):
    return [(a + b) * 0.5 for a, b in zip(channels[0], channels[1])]


def check_render(name, path, reference_onsets, frames):
    chans = read_wav(path)
    n = len(chans[0])
    peak = max(max(abs(x) for x in ch) for ch in chans)
    rms = math.sqrt(sum(x * x for ch in chans for x in ch) / (n * len(chans)))
    heard = onsets(mono(chans))
    tolerance = int(0.010 * RATE)  # 10 ms

    def nearest(f):
        i = bisect.bisect_left(reference_onsets, f)
        best = None
        for j in (i - 1, i):
            if 0 <= j < len(reference_onsets):
                d = f - reference_onsets[j]
                if best is None or abs(d) < abs(best):
                    best = d
        return best

    offsets = [d for d in (nearest(f) for f in heard) if d is not None and abs(d) <= tolerance]
    median_ms = sorted(offsets)[len(offsets) // 2] * 1000.0 / RATE if offsets else float("nan")
    print("%s: %.2f s, peak %.3f (%.1f dBFS), RMS %.4f, onsets %d, on the reference's %d (median offset %.2f ms)"
          % (name, n / RATE, peak, 20 * math.log10(max(peak, 1e-9)), rms, len(heard), len(offsets), median_ms))
    check(abs(n - frames) <= RATE // 100, "%s: %d frames, expected %d (eight bars)" % (name, n, frames))
    check(all(math.isfinite(x) for ch in chans for x in ch), "%s: non-finite samples" % name)
    check(peak > 0.1, "%s: (nearly) silent, peak %.4f" % (name, peak))
    check(peak < 1.0, "%s: clipped, peak %.4f" % (name, peak))
    check(len(heard) > 20, "%s: only %d onsets in eight bars" % (name, len(heard)))
    check(len(offsets) >= 0.9 * len(heard), "%s: only %d of %d onsets on the reference's" % (name, len(offsets), len(heard)))


def shown_params(log):
    params = []
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"param (\d+) (.*) = (.*)$", line.rstrip("\n"))
            if m:
                params.append((m.group(2), m.group(3)))
    return params


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reference", required=True)
    ap.add_argument("--vst3", required=True)
    ap.add_argument("--lv2", required=True)
    ap.add_argument("--vst3-log", required=True)
    ap.add_argument("--lv2-log", required=True)
    ap.add_argument("--params", required=True)
    a = ap.parse_args()

    ref = read_wav(a.reference)
    frames = len(ref[0])
    ref_onsets = onsets(mono(ref))
    print("reference (grusk-host, LV2): %.2f s, onsets %d" % (frames / RATE, len(ref_onsets)))
    check_render("Ardour VST3 export", a.vst3, ref_onsets, frames)
    check_render("Ardour LV2 export", a.lv2, ref_onsets, frames)

    with open(a.params, encoding="utf-8") as f:
        labels = [line.split("\t")[1] for line in f if line.strip() and not line.startswith("#")]
    vst3 = shown_params(a.vst3_log)
    vst3_names = {name for name, _ in vst3}
    missing = [l for l in labels if l not in vst3_names]
    numeric = [(n, v) for n, v in vst3 if n in labels and re.match(r"-?[0-9.]+(e[-+]?[0-9]+)? \(", v)]
    print("VST3 in Ardour: %d automatable parameters, %d of GRUSK's %d, each with its value; e.g. %s"
          % (len(vst3), len(labels) - len(missing), len(labels), "; ".join("%s = %s" % p for p in numeric[:3])))
    check(not missing, "VST3: Ardour does not offer %s" % ", ".join(missing))
    check(len(numeric) == len(labels), "VST3: %d of %d parameters without a value" % (len(labels) - len(numeric), len(labels)))
    lv2 = shown_params(a.lv2_log)
    print("LV2 in Ardour: %d automatable parameters (%s), %d of GRUSK's %d"
          % (len(lv2), ", ".join(n for n, _ in lv2), sum(1 for n, _ in lv2 if n in labels), len(labels)))

    print("ardour: " + ("all checks passed" if not failures else "%d checks failed" % len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
