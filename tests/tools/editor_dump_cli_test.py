#!/usr/bin/env python3
"""grusk-editor-dump on today's editor: a half-size dump with every output, and a bad parameter."""
import argparse
import json
import os
import struct
import subprocess
import sys


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG")
    return struct.unpack(">II", head[16:24])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    png = os.path.join(args.work, "editor-640.png")
    components = os.path.join(args.work, "editor-640.json")
    texts = os.path.join(args.work, "editor-640-texts.json")
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    run = subprocess.run(
        [args.tool, "--width", "640", "--png", png, "--json", components, "--texts", texts,
         "--ticks", "5", "--play-bpm", "120", "--param", "galen=0.5", "--lang", "en", "--measure"],
        capture_output=True, text=True, timeout=120, env=dict(os.environ, DISPLAY=":2719"))  # no display there
    print(run.stdout, end="")
    print(run.stderr, end="", file=sys.stderr)
    if run.returncode != 0:
        print(f"FAIL: exit status {run.returncode}")
        return 1

    check(png_size(png) == (640, 656), f"the picture is {png_size(png)}, not 640 x 656")

    with open(components, encoding="utf-8") as f:
        dump = json.load(f)
    window = dump["window"]
    check((window["width"], window["height"]) == (640, 656), f"window {window}")
    check(window["designRoot"] == "GruskContent" and window["scale"] == 0.5, f"window {window}")
    records = dump["components"]
    check(records[0]["class"] == "GruskEditor" and records[0]["parent"] == -1, f"first record {records[0]}")
    content = [r for r in records if r["class"] == "GruskContent"]
    check(len(content) == 1 and content[0]["bounds"] == [0, 0, 1280, 1312], f"content {content}")
    check(all(r["parent"] < r["index"] for r in records[1:]), "a record names a later parent")

    with open(texts, encoding="utf-8") as f:
        painted = json.load(f)
    check(len(painted) > 0, "no text painted")
    for t in painted:
        inside = -1 <= t["x"] and t["x"] + t["w"] <= 1281 and -1 <= t["y"] and t["y"] + t["h"] <= 1313
        check(inside and t["fontHeight"] > 0, f"text outside the design area: {t}")

    for line in ("construction:", "first paint:", "construction to first paint:", "timers + repaint per tick:", "audio:"):
        check(line in run.stdout, f"--measure printed no '{line}'")

    bad = subprocess.run([args.tool, "--param", "nosuchparameter=1"], capture_output=True, text=True, timeout=120)
    check(bad.returncode == 1 and "nosuchparameter" in bad.stderr, f"a bad parameter gave {bad.returncode}: {bad.stderr}")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
