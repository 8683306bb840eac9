#!/usr/bin/env python3
"""Runs the window headless in English with the transport playing and fails on any Swedish text a
user could see: component texts, tooltips, menu items, value texts and every painted text.

Usage: english_dump_check.py DUMP_TOOL WORK_DIR
"""

import json
import os
import re
import subprocess
import sys

# Names that stay as they are in every language.
NAMES = {"GRUSK", "TROMB", "KNARR", "STAMPA", "SKORVA", "KUGGVERKET", "Vindskafte", "MIKROHUS", "ROMINIMAL"}
SWEDISH_LETTERS = re.compile("[åäöÅÄÖ]")
# Common Swedish words that English never uses on their own.
SWEDISH_WORDS = {"och", "av", "spår", "takt", "takter", "steg", "slag", "inte", "alla", "för", "med", "på",
                 "till", "eller", "som", "den", "det", "att", "från", "varje", "hela", "klicka", "håll",
                 "inne", "ljud", "bitar", "loopar", "plats", "mönster", "kedjan", "röster", "stoppad",
                 "spelar", "spela", "bygge", "ångra", "töm", "hämta", "dela", "först", "slumpa"}


def swedish(text):
    stripped = text
    for name in NAMES:
        stripped = stripped.replace(name, "")
    if SWEDISH_LETTERS.search(stripped):
        return True
    words = re.findall(r"[A-Za-zÅÄÖåäö]+", stripped)
    return any(w.lower() in SWEDISH_WORDS for w in words)


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    comps, texts = os.path.join(work, "en.json"), os.path.join(work, "en-texts.json")
    subprocess.run([tool, "--lang", "en", "--play-bpm", "120", "--ticks", "100", "--json", comps,
                    "--texts", texts, "--png", os.path.join(work, "en.png")], check=True,
                   stdout=subprocess.DEVNULL)

    found = []
    with open(comps, encoding="utf-8") as f:
        for c in json.load(f)["components"]:
            if not c.get("showing", True):
                continue
            # A knob's slider has no text box: its value text is what the knob paints, checked below.
            shown = [c.get("text", ""), c.get("tooltip", "")]
            shown += [i.get("text", "") for i in c.get("items", [])]
            for s in shown:
                if s and swedish(s):
                    found.append("%s: %r" % (c["class"], s))
    with open(texts, encoding="utf-8") as f:
        for t in json.load(f):
            if swedish(t["text"]):
                found.append("painted by %s: %r" % (t.get("component", "?"), t["text"]))

    for line in sorted(set(found)):
        print("SWEDISH: " + line)
    print("%d Swedish texts in English mode" % len(set(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
