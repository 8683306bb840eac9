#!/usr/bin/env python3
"""Checks the built GRUSK bundle through grusk-host and through Debian's lilv tools.

Usage: grusk_bundle_test.py CHECK --host PATH --bundle DIR --params TSV --work DIR
CHECK is one of: description, lilv-tools, lifecycle, state, render.
"""

import argparse
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import wave

URI = "https://vindskafte.se/plugins/grusk"
LV2 = "http://lv2plug.in/ns/lv2core#"
from lv2test import check, failures, lv2_path, run


def read_params(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            pid, label, lo, hi, default, choices = line.rstrip("\n").split("\t")
            rows.append({"id": pid, "label": label, "min": float(lo), "max": float(hi), "default": float(default),
                         "choices": choices.split("|") if choices else []})
    return rows


def host_info(args, use_bundle):
    cmd = [args.host, "--info"] + (["--bundle", args.bundle] if use_bundle else [])
    code, out, _ = run(cmd, {"LV2_PATH": lv2_path(args.bundle)})
    info = {"ports": [], "params": [], "required": [], "ui": []}
    for line in out.splitlines():
        f = line.split("\t")
        if f[0] == "port":
            extra = dict(x.split("=", 1) for x in f[6:] if "=" in x)
            info["ports"].append({"index": int(f[1]), "type": f[2], "direction": f[3], "symbol": f[4],
                                  "supports": extra.get("supports", "").split(",") if extra.get("supports") else [],
                                  "minimum-size": int(extra.get("minimum-size", "0")),
                                  "designation": extra.get("designation", "")})
        elif f[0] == "param":
            extra = dict(x.split("=", 1) for x in f[4:] if "=" in x)
            info["params"].append({"id": f[2], "label": f[3], "min": float(extra["min"]), "max": float(extra["max"]),
                                   "default": float(extra["default"]), "uri": extra["uri"],
                                   "choices": extra["choices"].split("|") if "choices" in extra else []})
        elif f[0] == "required-feature":
            info["required"].append(f[1])
        elif f[0] == "ui":
            info["ui"].append(f[1:])
        elif len(f) >= 2:
            info[f[0]] = f[1:]
    return info


def description(args):
    expected = read_params(args.params)
    check(len(expected) == 51, "the parameter table has %d rows" % len(expected))

    # Found by URI through LV2_PATH, as a DAW finds it.
    info = host_info(args, use_bundle=False)
    bundle_uri = "file://" + os.path.abspath(args.bundle).rstrip("/") + "/"
    check(info.get("bundle", [""])[0] == bundle_uri, "loaded from %s, not from the build's bundle" % info.get("bundle"))
    check(info.get("class", [""])[0] == LV2 + "InstrumentPlugin", "class is %s" % info.get("class"))

    required = set(info["required"])
    offered = {"http://lv2plug.in/ns/ext/urid#map", "http://lv2plug.in/ns/ext/options#options",
               "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength"}
    check(required <= offered, "requires features no host here offers: %s" % (required - offered))
    check(any(u[0] == URI + ":UI" and u[1].endswith("#X11UI") for u in info["ui"]), "no X11 UI: %s" % info["ui"])

    audio = [p for p in info["ports"] if p["type"] == "audio"]
    check([p["direction"] for p in audio] == ["output", "output"], "audio ports: %s" % audio)
    atoms_in = [p for p in info["ports"] if p["type"] == "atom" and p["direction"] == "input"]
    atoms_out = [p for p in info["ports"] if p["type"] == "atom" and p["direction"] == "output"]
    check(len(atoms_in) == 1 and len(atoms_out) == 1, "atom ports: %s / %s" % (atoms_in, atoms_out))
    if atoms_in:
        sup = atoms_in[0]["supports"]
        check("http://lv2plug.in/ns/ext/midi#MidiEvent" in sup, "the atom input does not take MIDI: %s" % sup)
        check("http://lv2plug.in/ns/ext/time#Position" in sup, "the atom input does not take time:Position: %s" % sup)
        check("http://lv2plug.in/ns/ext/patch#Message" in sup, "the atom input does not take patch messages")
        check(atoms_in[0]["minimum-size"] >= 8336, "atom input minimum size %d" % atoms_in[0]["minimum-size"])
    if atoms_out:
        check("http://lv2plug.in/ns/ext/midi#MidiEvent" in atoms_out[0]["supports"], "the atom output sends no MIDI")

    got = info["params"]
    check([p["id"] for p in got] == [p["id"] for p in expected],
          "parameter IDs or order differ:\n  got      %s\n  expected %s" % ([p["id"] for p in got],
                                                                            [p["id"] for p in expected]))
    by_id = {p["id"]: p for p in got}
    for e in expected:
        g = by_id.get(e["id"])
        if not check(g is not None, "parameter %s is missing" % e["id"]):
            continue
        check(g["uri"] == URI + ":" + e["id"], "%s has URI %s" % (e["id"], g["uri"]))
        check(g["label"] == e["label"], "%s is labelled %r, expected %r" % (e["id"], g["label"], e["label"]))
        for key in ("min", "max", "default"):
            check(abs(g[key] - e[key]) < 1e-6, "%s %s is %g, expected %g" % (e["id"], key, g[key], e[key]))
        check(g["choices"] == e["choices"], "%s choices %s, expected %s" % (e["id"], g["choices"], e["choices"]))

    # Hosts list the bundle's presets by their labels: none may be nameless.
    with open(os.path.join(args.bundle, "manifest.ttl"), encoding="utf-8") as f:
        manifest = f.read()
    presets = re.findall(r"a pset:Preset\s*;(.*?)\.\s*$", manifest, re.S | re.M)
    labels = [re.search(r'rdfs:label\s+"([^"]*)"', p) for p in presets]
    check(all(m is not None and m.group(1).strip() for m in labels),
          "a preset has an empty or missing label: %s" % [m.group(1) if m else None for m in labels])

    # --bundle finds the same plugin.
    info2 = host_info(args, use_bundle=True)
    check(info2.get("params") == got, "--bundle and LV2_PATH describe the plugin differently")


def lilv_tools(args):
    env = {"LV2_PATH": lv2_path(args.bundle)}
    expected = read_params(args.params)

    _, out, _ = run(["lv2ls"], env)
    check(URI in out.split(), "lv2ls does not list %s:\n%s" % (URI, out))

    _, out, _ = run(["lv2info", URI], env)
    check(re.search(r"^\s*Class:\s+Instrument Plugin\s*$", out, re.M) is not None, "lv2info shows no Instrument class")
    ports = re.split(r"\n\s*Port \d+:\n", out)[1:]
    audio_out = [p for p in ports if LV2 + "AudioPort" in p and LV2 + "OutputPort" in p]
    audio_in = [p for p in ports if LV2 + "AudioPort" in p and LV2 + "InputPort" in p]
    atom_in = [p for p in ports if "atom#AtomPort" in p and LV2 + "InputPort" in p]
    atom_out = [p for p in ports if "atom#AtomPort" in p and LV2 + "OutputPort" in p]
    check(len(audio_out) == 2 and not audio_in, "lv2info shows %d audio outputs, %d inputs" % (len(audio_out), len(audio_in)))
    check(len(atom_in) == 1 and len(atom_out) == 1, "lv2info shows %d atom inputs, %d outputs" % (len(atom_in), len(atom_out)))
    check("Required Features:" in out and "buf-size#boundedBlockLength" in out, "lv2info shows no boundedBlockLength")
    check(URI + ":UI" in out, "lv2info shows no UI")

    # lv2info -p writes the plugin's own description: what each atom port supports, and the parameters.
    ttl = os.path.join(args.work, "lv2info-grusk.ttl")
    if os.path.exists(ttl):
        os.remove(ttl)
    run(["lv2info", "-p", ttl, URI], env)
    with open(ttl, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"patch#writable>(.*?);", text, re.S)
    writable = re.findall(r"<" + re.escape(URI) + r":([^>]+)>", m.group(1)) if m else []
    check(sorted(writable) == sorted(p["id"] for p in expected),
          "lv2info lists writable parameters %s" % sorted(writable))
    ports_ttl = text.split("lv2:port")[1] if "lv2:port" in text else ""
    input_block = [b for b in ports_ttl.split("] ,") if "lv2:InputPort" in b and "AtomPort" in b]
    check(len(input_block) == 1 and "time#Position" in input_block[0] and "midi#MidiEvent" in input_block[0],
          "lv2info -p shows no atom input that supports MIDI and time:Position")


def lifecycle(args):
    env = {"LV2_PATH": lv2_path(args.bundle)}
    code, out, err = run([args.host, "--bundle", args.bundle, "--instantiate-loop", "50", "--loop-blocks", "8"],
                         env, timeout=600)
    check("50 instances" in out, "the loop did not finish 50 instances:\n" + out + err)

    # Instances added and removed at random moments, each asking for message-thread work: "dela"
    # re-slices, RULLEN, BYGG BEAT by MIDI, the mod wheel, RUNDGÅNG, and a restored state that
    # loads a file.
    w = lambda name: os.path.join(args.work, name)
    loop_wav = w("loop.wav")
    write_click_wav(loop_wav)
    run([args.host, "--bundle", args.bundle, "-q", "--bars", "1", "--save-state", w("plain.ttl")], env)
    with open(w("plain.ttl"), encoding="utf-8") as f:
        turtle = f.read()
    m = re.search(r'(StateString> ")([^"]*)(")', turtle)
    if check(m is not None, "the saved state has no StateString"):
        block = juce_base64(m.group(2))
        xml = block[8:-1].decode("utf-8")
        xml = re.sub(r' loop0="[^"]*"', ' loop0="%s"' % loop_wav, xml)
        data = xml.encode("utf-8")
        block = b"VC2!" + struct.pack("<I", len(data) + 1) + data + b"\0"
        with open(w("with-file.ttl"), "w", encoding="utf-8") as f:
            f.write(turtle[:m.start(2)] + juce_base64_encode(block) + turtle[m.end(2):])
    code, out, err = run([args.host, "--bundle", args.bundle, "--instantiate-loop", "60", "--loop-lifetime-ms", "50",
                          "--loop-seed", "20261213", "--load-state", w("with-file.ttl"),
                          "--event", "0f param dela 1", "--event", "0f param rulle 1",
                          "--event", "5ms note 57 100 5ms", "--event", "10ms cc 1 90",
                          "--event", "15ms param dela 0"], env, timeout=600)
    check("60 instances" in out, "the random-lifetime loop did not finish 60 instances:\n" + out + err)


def write_click_wav(path, seconds=1.0, rate=48000):
    frames = bytearray()
    for i in range(int(seconds * rate)):
        v = int(20000 * math.exp(-(i % (rate // 4)) / 300.0) * (1 if (i // 7) % 2 else -1))
        frames += struct.pack("<hh", v, v)
    with wave.open(path, "wb") as wf:
        wf.setnchannels(2)
        wf.setsampwidth(2)
        wf.setframerate(rate)
        wf.writeframes(bytes(frames))


TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(text):
    """JUCE's MemoryBlock::toBase64Encoding: the byte count, '.', then 6 bits per character, lowest bit first."""
    size_text, _, body = text.partition(".")
    size = int(size_text)
    out = bytearray(size)
    bit = 0
    for c in body:
        v = TABLE.index(c)
        for b in range(6):
            if (v >> b) & 1 and bit + b < size * 8:
                out[(bit + b) // 8] |= 1 << ((bit + b) % 8)
        bit += 6
    return bytes(out)


def juce_base64_encode(block):
    """The inverse of juce_base64."""
    bits = len(block) * 8
    chars = []
    for start in range(0, bits, 6):
        v = 0
        for b in range(6):
            bit = start + b
            if bit < bits and (block[bit // 8] >> (bit % 8)) & 1:
                v |= 1 << b
        chars.append(TABLE[v])
    return "%d.%s" % (len(block), "".join(chars))


def state_xml(blob_path):
    with open(blob_path, "rb") as f:
        block = juce_base64(f.read().decode("ascii"))
    check(block[:4] == b"VC2!", "the state block does not start with JUCE's magic number")
    n = struct.unpack("<I", block[4:8])[0]
    check(n == len(block) - 9 and block[-1:] == b"\0", "the state block's length field is %d for %d bytes" % (n, len(block)))
    return block[8:8 + n].decode("utf-8", "replace")


def state(args):
    env = {"LV2_PATH": lv2_path(args.bundle)}
    w = lambda name: os.path.join(args.work, name)
    base = [args.host, "--bundle", args.bundle, "-q", "--bars", "1", "--settle-ms", "1500"]

    run(base + ["--param", "lim=0.5", "--param", "drift=var 8:e takt", "--param", "seed=1234",
                "--save-state", w("state1.ttl"), "--state-blob", w("state1.blob")], env)
    # Restored into a new instance, given time for background work, played, saved again.
    run(base + ["--load-state", w("state1.ttl"), "--save-state", w("state2.ttl"), "--state-blob", w("state2.blob")], env)
    # The raw property straight back in.
    run(base + ["--load-state-blob", w("state1.blob"), "--state-blob", w("state3.blob")], env)
    # A fresh instance, for contrast.
    run(base + ["--state-blob", w("fresh.blob")], env)

    def read(name):
        with open(w(name), "rb") as f:
            return f.read()

    check(len(read("state1.blob")) > 0, "the saved state is empty")
    check(read("state1.blob") == read("state2.blob"), "state saved, restored and saved again differs (Turtle path)")
    check(read("state1.ttl") == read("state2.ttl"), "the saved Turtle differs after a round trip")
    check(read("state1.blob") == read("state3.blob"), "state saved, restored and saved again differs (raw path)")
    check(read("state1.blob") != read("fresh.blob"), "the parameters did not change the saved state")

    xml = state_xml(w("state1.blob"))
    check(re.search(r"<GRUSK[ >]", xml) is not None, "the state's root element is not GRUSK: %s" % xml[:200])
    for pid, value in (("lim", 0.5), ("drift", 2.0), ("seed", 1234.0)):
        m = re.search(r'<PARAM id="%s" value="([^"]*)"' % pid, xml)
        check(m is not None and abs(float(m.group(1)) - value) < 1e-6,
              "the state holds %s=%s, expected %g" % (pid, m.group(1) if m else None, value))


def render(args):
    env = {"LV2_PATH": lv2_path(args.bundle)}
    cases = [  # (options, rate, expected frames)
        (["--bars", "2", "--bpm", "90", "--rate", "44100", "--block", "512"], 44100, 2 * 4 * 60 * 44100 // 90),
        (["--seconds", "1.5", "--rate", "48000", "--block", "64"], 48000, 72000),
        (["--event", "3:1 end", "--bpm", "120", "--rate", "48000", "--block", "256"], 48000, 192000),
    ]
    for i, (opts, rate, frames) in enumerate(cases):
        wav_path = os.path.join(args.work, "render%d.wav" % i)
        stats_path = os.path.join(args.work, "render%d.json" % i)
        run([args.host, "--bundle", args.bundle, "-q", "--out", wav_path, "--stats-json", stats_path] + opts, env)
        with wave.open(wav_path, "rb") as wf:
            check(wf.getnchannels() == 2, "%s: %d channels" % (wav_path, wf.getnchannels()))
            check(wf.getsampwidth() == 3, "%s: %d bytes per sample" % (wav_path, wf.getsampwidth()))
            check(wf.getframerate() == rate, "%s: rate %d" % (wav_path, wf.getframerate()))
            check(wf.getnframes() == frames, "%s: %d frames, expected %d" % (wav_path, wf.getnframes(), frames))
        check(os.path.getsize(wav_path) == 44 + frames * 6, "%s: file size %d" % (wav_path, os.path.getsize(wav_path)))
        with open(stats_path) as f:
            stats = json.load(f)
        check(stats["frames"] == frames, "stats report %d frames" % stats["frames"])
        check(all(c["nonFinite"] == 0 for c in stats["channels"]), "the render has NaN or infinite samples")
        check(stats["malformedOutputs"] == 0, "the plugin wrote malformed output sequences")
        print("%s: %d frames, peak %s dBFS, DSP load %.2f %%" % (
            wav_path, frames, [c["peakDb"] for c in stats["channels"]], stats["dspLoad"] * 100))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("check", choices=["description", "lilv-tools", "lifecycle", "state", "render"])
    ap.add_argument("--host", required=True)
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--params", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()

    if not os.path.isdir(args.bundle):
        print("no bundle at %s" % args.bundle)
        return 1
    os.makedirs(args.work, exist_ok=True)

    {"description": description, "lilv-tools": lilv_tools, "lifecycle": lifecycle, "state": state,
     "render": render}[args.check](args)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
