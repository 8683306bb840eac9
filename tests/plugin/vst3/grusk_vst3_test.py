#!/usr/bin/env python3
"""GRUSK.vst3 in grusk_vst3_check, a minimal headless VST3 host: the bundle loads, offers GRUSK's
parameters with their value texts, restores its own state, and eight bars at 120 BPM on the host's
transport are as long, audible, unclipped and in time as the same bars from the LV2 bundle in
grusk-host (same seed, so the onsets must match). A parameter the plugin moves itself (the mod
wheel's scene fader) reaches the host as an edit, which is what a DAW records automation from. The
state moves between the formats: the block the LV2 saved starts the VST3, and the block the VST3
saved starts the LV2.
"""
import argparse
import os
import struct
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts", "hosts"))
import compare_renders as renders  # noqa: E402


# JUCE's MemoryBlock text form, in which the LV2 stores the block: "<size>.<chars>", its own
# alphabet, bits little-endian.
JUCE_B64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_b64_decode(text):
    size, chars = text.strip().split(".", 1)
    value = 0
    for i, c in enumerate(chars):
        value |= JUCE_B64.index(c) << (6 * i)
    return value.to_bytes(int(size) + 8, "little")[: int(size)]


def juce_b64_encode(data):
    value = int.from_bytes(data, "little")
    chars = (len(data) * 8 + 5) // 6
    return "%d.%s" % (len(data), "".join(JUCE_B64[(value >> (6 * i)) & 63] for i in range(chars)))


def xml_block(data):
    """The processor's block at the start of a state: magic, length, UTF-8 XML, zero byte."""
    magic, length = struct.unpack_from("<II", data)
    renders.check(magic == 0x21324356, "the state does not start with the processor's XML block")
    return data[: 8 + length]


def param(block, pid):
    m = re.search(rb'<PARAM id="%s" value="([^"]*)"' % pid.encode(), block)
    return float(m.group(1)) if m else None


def near(value, wanted):
    return value is not None and abs(value - wanted) < 1e-6


def run(cmd, env):
    print("$ " + " ".join(cmd))
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    out = p.stdout.decode("utf-8", "replace")
    return p.returncode, out


def main():
    ap = argparse.ArgumentParser()
    for name in ("check", "vst3", "lv2", "host", "params", "work"):
        ap.add_argument("--" + name, required=True)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    # A display that does not exist: JUCE's message thread would otherwise try ":0.0", which may be
    # a virtual X server another test starts and stops meanwhile.
    env = dict(os.environ, HOME=os.path.join(a.work, "home"), GRUSK_SEED="20261213",
               LV2_PATH=os.path.dirname(os.path.abspath(a.lv2)), DISPLAY=":2719")
    os.makedirs(env["HOME"], exist_ok=True)

    reference = os.path.join(a.work, "lv2-reference.wav")
    code, out = run([a.host, "--bars", "8", "--bpm", "120", "--rate", "48000", "--block", "256", "--bits", "32",
                     "--out", reference], env)
    renders.check(code == 0, "grusk-host failed:\n" + out[-2000:])

    rendered = os.path.join(a.work, "vst3.wav")
    code, out = run([a.check, os.path.abspath(a.vst3), rendered, "8", "120"], env)
    print("\n".join(l for l in out.splitlines() if not l.startswith("param ")))
    renders.check(code == 0, "grusk_vst3_check failed")

    params = [m.groups() for m in re.finditer(r"^param \d+ (.*?) = (.*) \(default", out, re.M)]
    with open(a.params, encoding="utf-8") as f:
        labels = [line.split("\t")[1] for line in f if line.strip() and not line.startswith("#")]
    shown = {name: text.strip() for name, text in params}
    missing = [l for l in labels if l not in shown]
    blank = [l for l in labels if l in shown and not shown[l]]
    print("parameters: %d automatable, %d of GRUSK's %d; e.g. %s" % (
        len(params), len(labels) - len(missing), len(labels),
        ", ".join("%s = %s" % (l, shown[l]) for l in labels[:4] if l in shown)))
    renders.check(not missing, "the VST3 does not offer " + ", ".join(missing))
    renders.check(not blank, "no value text for " + ", ".join(blank))

    if os.path.exists(reference) and os.path.exists(rendered):
        ref = renders.read_wav(reference)
        renders.check_render("VST3 render", rendered, renders.onsets(renders.mono(ref)), len(ref[0]))

    check_state_moves(a, env)
    sys.exit(1 if renders.failures else 0)


def check_state_moves(a, env):
    work = a.work
    # LV2 -> VST3: a value set in the LV2 comes back from the VST3's own state.
    lv2_blob = os.path.join(work, "lv2.state")
    code, out = run([a.host, "--bars", "1", "--param", "tathet=0.83", "-q", "--state-blob", lv2_blob], env)
    renders.check(code == 0, "grusk-host could not save the LV2 state:\n" + out[-2000:])
    with open(lv2_blob) as f:
        lv2_block = xml_block(juce_b64_decode(f.read()))
    block_in = os.path.join(work, "from-lv2.block")
    with open(block_in, "wb") as f:
        f.write(lv2_block)
    vst3_state = os.path.join(work, "vst3.state")
    code, out = run([a.check, os.path.abspath(a.vst3), os.path.join(work, "from-lv2.wav"), "1", "120", block_in,
                     vst3_state], env)
    renders.check(code == 0, "grusk_vst3_check could not start from the LV2's state")
    with open(vst3_state, "rb") as f:
        vst3_block = xml_block(f.read())
    print("LV2 -> VST3: tathet %s in the LV2's block, %s in the VST3's" % (param(lv2_block, "tathet"),
                                                                          param(vst3_block, "tathet")))
    renders.check(near(param(lv2_block, "tathet"), 0.83) and param(vst3_block, "tathet") == param(lv2_block, "tathet"),
                  "the VST3 did not keep the LV2's state")

    # VST3 -> LV2: the VST3's block, as the LV2 stores it, starts the LV2 (JUCE's private trailer
    # after the block is the VST3 wrapper's own and stays behind).
    blob_in = os.path.join(work, "from-vst3.state")
    with open(blob_in, "w") as f:
        f.write(juce_b64_encode(vst3_block))
    lv2_again = os.path.join(work, "lv2-again.state")
    code, out = run([a.host, "--bars", "1", "-q", "--load-state-blob", blob_in, "--state-blob", lv2_again], env)
    renders.check(code == 0, "grusk-host could not start from the VST3's state:\n" + out[-2000:])
    with open(lv2_again) as f:
        back = xml_block(juce_b64_decode(f.read()))
    print("VST3 -> LV2: tathet %s" % param(back, "tathet"))
    renders.check(param(back, "tathet") == param(vst3_block, "tathet"), "the LV2 did not keep the VST3's state")


if __name__ == "__main__":
    main()
