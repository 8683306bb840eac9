#!/usr/bin/env python3
"""GRUSK.vst3 in grusk_vst3_check, a minimal headless VST3 host: the bundle loads, offers GRUSK's
parameters with their value texts, restores its own state, and eight bars at 120 BPM on the host's
transport are as long, audible, unclipped and in time as the same bars from the LV2 bundle in
grusk-host (same seed, so the onsets must match).
"""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts", "hosts"))
import compare_renders as renders  # noqa: E402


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
    env = dict(os.environ, HOME=os.path.join(a.work, "home"), GRUSK_SEED="20261213",
               LV2_PATH=os.path.dirname(os.path.abspath(a.lv2)))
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
    sys.exit(1 if renders.failures else 0)


if __name__ == "__main__":
    main()
