#!/usr/bin/python3
"""A random session in the live window: GRUSK in jalv.gtk3 under Xvfb with the transport rolling,
driven for a while by seeded random clicks, right-clicks (menus), double-clicks, drags, wheel
notches and keys all over the window, with two language switches on the way. Afterwards jalv must
still run and its log hold no sanitizer report; the state is saved through jalv's own File > Save,
and the saved block, restored in grusk-host and saved again, must come back byte for byte.

For a sanitized bundle (build-asan) pass --sanitized: the sanitizer runtimes are preloaded into jalv
alone (jalv itself is not built with them) and into grusk-host for the restore. jalv.gtk3 1.6.6 hangs
at start with the ASan runtime preloaded (in GTK's bindtextdomain, before any plugin is loaded); the
standalone app of the sanitizer build runs the same processor and editor fully instrumented: pass
--standalone APP to drive it in jalv's place. Its state is the block it keeps in its settings file
when it is closed the way a window manager closes it.

  A=build-asan/plugin/GRUSK_artefacts/RelWithDebInfo
  tests/tools/ui_random_session.py --bundle $A/LV2/GRUSK.lv2 --standalone $A/Standalone/GRUSK \\
      --host build-asan/tools/grusk-host --seconds 120 --work /tmp/grusk-random
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import ui_session  # noqa: E402

DESIGN_W, DESIGN_H = 1280, 1312
LANGUAGE_BUTTON = (157, 31)  # "SV | EN" in the header
REPORT_WORDS = ("AddressSanitizer", "UndefinedBehaviorSanitizer", "runtime error:", "LeakSanitizer")


def runtime(name):
    path = subprocess.run(["gcc", "-print-file-name=" + name], capture_output=True, text=True).stdout.strip()
    return path if os.path.isabs(path) else None


def sanitizer_env():
    libs = [lib for lib in (runtime("libasan.so"), runtime("libubsan.so")) if lib]
    return {
        "LD_PRELOAD": ":".join(libs),
        # jalv and GTK are not ours: their leaks at exit are not what this looks for.
        "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0:halt_on_error=1",
        "UBSAN_OPTIONS": "print_stacktrace=1",
    }


def random_action(s, rng, log):
    x, y = rng.randrange(4, DESIGN_W - 4), rng.randrange(4, DESIGN_H - 4)
    kind = rng.choices(["click", "right", "double", "drag", "wheel", "key", "move"], [40, 10, 6, 16, 14, 8, 6])[0]
    if kind == "click":
        mods = rng.choice([(), (), (), ("shift",), ("alt",)])
        s.click(x, y, modifiers=mods, wait=0.05)
    elif kind == "right":
        s.click(x, y, button=3, wait=0.3)
        if rng.random() < 0.5:  # sometimes pick something in the menu that opened
            s.click(x + rng.randrange(10, 120), y + rng.randrange(8, 200), wait=0.1)
        s.key("Escape", wait=0.05)
    elif kind == "double":
        s.double_click(x, y, wait=0.05)
    elif kind == "drag":
        # The end stays on the window: xdotool reads a negative coordinate as an option.
        x2 = min(max(x + rng.randrange(-200, 200), 0), DESIGN_W - 1)
        y2 = min(max(y + rng.randrange(-120, 120), 0), DESIGN_H - 1)
        s.drag(x, y, x2, y2, steps=6, step_seconds=0.01,
               modifiers=rng.choice([(), (), ("shift",)]), wait=0.05)
    elif kind == "wheel":
        s.wheel(x, y, rng.choice([-3, -1, 1, 2, 5]), wait=0.05)
    elif kind == "key":
        s.key(rng.choice(["Escape", "Return", "ctrl+z", "space", "Tab", "a", "BackSpace"]), wait=0.05)
    else:
        s.move(x, y, wait=0.05)
    log.write(f"{kind} {x} {y}\n")


def state_string(ttl_path):
    m = re.search(r'StateString> "([^"]*)"', open(ttl_path, encoding="utf-8").read())
    return m.group(1).encode() if m else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--host", required=True, help="grusk-host, for the restore")
    ap.add_argument("--work", default="/tmp/grusk-random-session")
    ap.add_argument("--seconds", type=float, default=120.0)
    ap.add_argument("--seed", type=int, default=20261213)
    ap.add_argument("--sanitized", action="store_true", help="preload the sanitizer runtimes into jalv")
    ap.add_argument("--standalone", help="drive this standalone app instead of the bundle in jalv")
    a = ap.parse_args()

    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    extra = sanitizer_env() if a.sanitized else {}
    rng = random.Random(a.seed)
    problems = []
    home = os.path.join(a.work, "home")
    program = [os.path.abspath(a.standalone), "--play"] if a.standalone else None
    s = ui_session.Session.start(os.path.join(a.work, "session"), bundle=a.bundle, home=home, language="sv",
                                 jalv_env=extra, timeout=120.0, period=1024, program=program)
    actions = 0
    status = None
    try:
        if not program:
            s.transport(True, bpm=120)
        switches = [a.seconds / 3, 2 * a.seconds / 3]
        start = time.monotonic()
        with open(os.path.join(a.work, "actions.txt"), "w") as log:
            while time.monotonic() - start < a.seconds:
                if switches and time.monotonic() - start >= switches[0]:
                    switches.pop(0)
                    s.key("Escape", wait=0.05)
                    s.click(*LANGUAGE_BUTTON, wait=1.0)
                    log.write("language\n")
                    s.screenshot(os.path.join(a.work, f"language-{2 - len(switches)}.png"))
                random_action(s, rng, log)
                actions += 1
                if not s.running() or not s._find_window(quiet=True):
                    problems.append("the plugin window went away")
                    break
        s.key("Escape", wait=0.2)
        s.screenshot(os.path.join(a.work, "end.png"))
        if program:
            status = s.close_request(timeout=120.0)
            settings = os.path.join(home, ".config", "Vindskafte", "GRUSK.settings")
            found = re.search(r'<VALUE name="filterState" val="([^"]*)"', open(settings, encoding="utf-8").read()) \
                if os.path.exists(settings) else None
            saved = found.group(1).encode() if found else None
        else:
            saved = state_string(s.save_state(os.path.join(a.work, "saved")))
    except ui_session.SessionError as e:
        problems.append(str(e))
        saved = None
        s.screenshot(os.path.join(a.work, "failed.png"), full=True)
    finally:
        stopped = s.stop()
        status = status if program else stopped
    log_text = open(os.path.join(s.directory, "jalv.err"), errors="replace").read()
    reports = [w for w in REPORT_WORDS if w in log_text]
    if reports:
        problems.append("sanitizer report in jalv.err: " + ", ".join(reports))
    if status not in (0, None):
        problems.append(f"jalv exited with {status}")

    if saved is None:
        problems.append("no saved state")
    else:
        blob, resaved_path = os.path.join(a.work, "saved.blob"), os.path.join(a.work, "resaved.blob")
        open(blob, "wb").write(saved)
        env = dict(os.environ, DISPLAY=":2719", HOME=os.path.join(a.work, "home"),
                   LV2_PATH=os.path.dirname(os.path.abspath(a.bundle)), **extra)
        p = subprocess.run([a.host, "-q", "--frames", "0", "--load-state-blob", blob, "--state-blob", resaved_path],
                           env=env, capture_output=True, text=True, timeout=300)
        resaved = open(resaved_path, "rb").read().rstrip(b"\0") if os.path.exists(resaved_path) else b""
        if p.returncode != 0 or any(w in p.stderr for w in REPORT_WORDS):
            problems.append("the restore in grusk-host failed: " + p.stderr[-2000:])
        elif resaved != saved:
            problems.append("the saved state did not come back byte for byte (%d vs %d bytes)"
                            % (len(saved), len(resaved)))
        else:
            print(f"state: {len(saved)} bytes saved, restored in grusk-host and saved again identically")

    print(f"{actions} random actions in {a.seconds:.0f} s with two language switches; exit status {status}")
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
