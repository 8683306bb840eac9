"""What the bundle and play checks share: failure bookkeeping, LV2_PATH and running commands."""

import os
import subprocess

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)
    return condition


def lv2_path(bundle):
    # The build's bundle first; the system folders only for the LV2 specifications.
    dirs = [os.path.dirname(os.path.abspath(bundle))]
    dirs += [d for d in ("/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib/x86_64-linux-gnu/lv2") if os.path.isdir(d)]
    return ":".join(dirs)


# Headless runs name a display that does not exist: with no DISPLAY at all, JUCE's message thread
# attaches to ":0.0", which may be a virtual X server another test starts and stops meanwhile.
NO_DISPLAY = ":2719"


def run(cmd, env_extra=None, timeout=300, expect_ok=True):
    env = dict(os.environ)
    env["DISPLAY"] = NO_DISPLAY
    env.update(env_extra or {})
    print("$ " + " ".join(cmd))
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    out = p.stdout.decode("utf-8", "replace")
    err = p.stderr.decode("utf-8", "replace")
    if expect_ok and p.returncode != 0:
        check(False, "%s exited with %d:\n%s%s" % (cmd[0], p.returncode, out[-3000:], err[-3000:]))
    return p.returncode, out, err
