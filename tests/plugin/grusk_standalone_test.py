#!/usr/bin/python3
"""The standalone app on a virtual X server, with a JACK server on the dummy backend.

  no-device  with neither JACK nor ALSA to play through, the app starts, says so and quits on request
  play       through JACK with --play: its window shows the editor, its output is audible and unclipped,
             a close request quits it cleanly and its state is saved
  state      a state changed between two runs is what the next run starts from and saves again

Debian's own python3 runs this (python3-xlib sends the window manager's close request).
"""
import argparse
import array
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

from Xlib import X, Xatom, display as xdisplay, protocol

TIMEOUT_S = 60


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


# ---- JUCE's MemoryBlock text form ("<size>.<chars>", its own alphabet, bits little-endian) ----
JUCE_B64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_b64_decode(text):
    size, chars = text.split(".", 1)
    value = 0
    for i, c in enumerate(chars):
        value |= JUCE_B64.index(c) << (6 * i)
    return value.to_bytes(int(size) + 8, "little")[: int(size)]


def juce_b64_encode(data):
    value = int.from_bytes(data, "little")
    chars = (len(data) * 8 + 5) // 6
    return "%d.%s" % (len(data), "".join(JUCE_B64[(value >> (6 * i)) & 63] for i in range(chars)))


# The state block: JUCE's binary XML (magic, length, UTF-8 text, zero byte).
XML_MAGIC = 0x21324356


def state_xml(block):
    magic, length = struct.unpack_from("<II", block)
    if magic != XML_MAGIC:
        fail("the saved state is not the processor's XML block")
    return block[8 : 8 + length].rstrip(b"\0").decode("utf-8")


def state_block(xml):
    text = xml.encode("utf-8") + b"\0"
    return struct.pack("<II", XML_MAGIC, len(text)) + text


def read_settings(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r'<VALUE name="filterState" val="([^"]*)"', text)
    if not m:
        fail("no saved state in " + path)
    return text, state_xml(juce_b64_decode(m.group(1)))


def write_state(path, text, xml):
    new = re.sub(r'(<VALUE name="filterState" val=")[^"]*(")',
                 lambda m: m.group(1) + juce_b64_encode(state_block(xml)) + m.group(2), text)
    with open(path, "w", encoding="utf-8") as f:
        f.write(new)


def param_value(xml, pid):
    m = re.search(r'<PARAM id="%s" value="([^"]*)"' % pid, xml)
    if not m:
        fail("parameter %s is not in the saved state" % pid)
    return float(m.group(1))


def set_param(xml, pid, value):
    return re.sub(r'(<PARAM id="%s" value=")[^"]*(")' % pid, lambda m: m.group(1) + repr(value) + m.group(2), xml)


# ---- the environment ----
class Session:
    def __init__(self, work):
        self.work = work
        self.home = os.path.join(work, "home")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(self.home)
        self.procs = []
        self.env = dict(os.environ)
        self.env["HOME"] = self.home
        self.env.pop("XDG_CONFIG_HOME", None)
        # A JACK server name of our own, so a server another test runs is never used.
        self.env["JACK_DEFAULT_SERVER"] = "grusk-standalone-%d" % os.getpid()
        self.env["JACK_NO_AUDIO_RESERVATION"] = "1"
        # No sound card: ALSA reads an empty configuration and finds no device.
        empty = os.path.join(work, "alsa-empty.conf")
        open(empty, "w").close()
        self.env["ALSA_CONFIG_PATH"] = empty
        self.start_x()

    def start_x(self):
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                fail("Xvfb did not start")
            number += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.x = xdisplay.Display(self.env["DISPLAY"])
        # JUCE looks these up only if they exist, as they do wherever a window manager runs; on a bare
        # X server nobody has made them yet, and the app would not take a close request.
        for name in ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"):
            self.x.intern_atom(name)
        self.x.sync()

    def start_jack(self):
        jack = subprocess.Popen(["jackd", "--no-realtime", "-n", self.env["JACK_DEFAULT_SERVER"], "-d", "dummy",
                                 "-r", "48000", "-p", "256"], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(jack)
        deadline = time.time() + 20
        while time.time() < deadline:
            if subprocess.run(["jack_lsp"], env=self.env, capture_output=True).returncode == 0:
                return jack
            time.sleep(0.3)
        fail("the dummy JACK server did not start")

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()

    def settings(self):
        return os.path.join(self.home, ".config", "Vindskafte", "GRUSK.settings")


def window_name(d, w):
    """The window's title as JUCE sets it (WM_NAME as UTF8_STRING, which get_wm_name() does not read)."""
    try:
        prop = w.get_full_property(Xatom.WM_NAME, X.AnyPropertyType)
    except Exception:
        return None
    if prop is None:
        return None
    value = prop.value
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)


class App:
    def __init__(self, session, path, args):
        self.s = session
        self.log = open(os.path.join(session.work, "app-%d.log" % len(session.procs)), "w+")
        self.proc = subprocess.Popen([path] + args, env=session.env, stdout=self.log, stderr=subprocess.STDOUT)
        session.procs.append(self.proc)

    def output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def window(self):
        deadline = time.time() + TIMEOUT_S
        while time.time() < deadline:
            if self.proc.poll() is not None:
                fail("the app quit on its own (exit %s):\n%s" % (self.proc.returncode, self.output()))
            for w in self.s.x.screen().root.query_tree().children:
                if window_name(self.s.x, w) == "GRUSK" and w.get_attributes().map_state == X.IsViewable:
                    return w
            time.sleep(0.3)
        fail("no GRUSK window appeared:\n" + self.output())

    def request_close(self, w):
        # What a window manager sends when the user closes the window.
        d = self.s.x
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        ev = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(ev, event_mask=X.NoEventMask)
        d.flush()
        try:
            code = self.proc.wait(TIMEOUT_S)
        except subprocess.TimeoutExpired:
            fail("the app did not quit on a close request")
        if code != 0:
            fail("the app quit with exit code %d after a close request:\n%s" % (code, self.output()))


def screenshot_colours(session, path):
    subprocess.run(["import", "-display", session.env["DISPLAY"], "-window", "root", path], check=True,
                   env=session.env)
    out = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def wav_levels(path):
    with wave.open(path) as w:
        if w.getsampwidth() == 2:
            samples = array.array("h", w.readframes(w.getnframes()))
            scale = 32768.0
        else:
            raw = w.readframes(w.getnframes())
            samples = array.array("i", b"".join(b"\0" + raw[i : i + 3] for i in range(0, len(raw), 3)))
            scale = 2147483648.0
    if not samples:
        return 0.0, 0.0
    peak = max(abs(v) for v in samples) / scale
    rms = (sum(float(v) * v for v in samples) / len(samples)) ** 0.5 / scale
    return peak, rms


def check_no_device(app_path, work):
    s = Session(work)
    try:
        app = App(s, app_path, [])
        w = app.window()
        time.sleep(1.0)
        if "no audio device" not in app.output():
            fail("no word that no audio device could be opened:\n" + app.output())
        png = os.path.join(work, "no-device.png")
        colours = screenshot_colours(s, png)
        app.request_close(w)
        print("no-device: started without an audio device, said so, quit on a close request "
              "(%d colours on screen, %s)" % (colours, png))
    finally:
        s.close()


def check_play(app_path, work):
    s = Session(work)
    try:
        s.start_jack()
        app = App(s, app_path, ["--play"])
        w = app.window()
        deadline = time.time() + TIMEOUT_S
        ports = []
        while time.time() < deadline and len(ports) < 2:
            lsp = subprocess.run(["jack_lsp"], env=s.env, capture_output=True, text=True).stdout.split("\n")
            ports = [p for p in lsp if p.startswith("GRUSK:out")]
            time.sleep(0.3)
        if not ports:
            fail("GRUSK has no JACK output ports:\n" + app.output())
        time.sleep(2.0)  # the start loops are synthesised on the first start
        wav = os.path.join(work, "grusk-standalone.wav")
        subprocess.run(["jack_rec", "-f", wav, "-d", "6", "-b", "16"] + ports, env=s.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT_S)
        peak, rms = wav_levels(wav)
        png = os.path.join(work, "standalone.png")
        colours = screenshot_colours(s, png)
        app.request_close(w)
        if rms < 0.005:
            fail("the app with --play is silent (peak %.4f, RMS %.5f)" % (peak, rms))
        if peak >= 0.999:
            fail("the app's output clips (peak %.4f)" % peak)
        if colours < 64:
            fail("the window shows no editor (%d colours, %s)" % (colours, png))
        if not os.path.exists(s.settings()):
            fail("no settings file after quitting: " + s.settings())
        read_settings(s.settings())
        print("play: JACK ports %s, 6 s recorded: peak %.3f, RMS %.4f; window %d colours (%s); closed cleanly, "
              "state saved" % (" ".join(ports), peak, rms, colours, png))
    finally:
        s.close()


def check_state(app_path, work):
    s = Session(work)
    try:
        s.start_jack()
        app = App(s, app_path, [])
        app.request_close(app.window())
        text, xml = read_settings(s.settings())
        before = param_value(xml, "svang")
        wanted = 0.73 if abs(before - 0.73) > 0.01 else 0.41
        write_state(s.settings(), text, set_param(xml, "svang", wanted))

        app = App(s, app_path, [])
        app.request_close(app.window())
        _, xml = read_settings(s.settings())
        after = param_value(xml, "svang")
        if abs(after - wanted) > 1e-4:
            fail("the next run did not start from the saved state (svang %.4f, saved %.4f)" % (after, wanted))
        print("state: svang %.2f saved by one run came back in the next and was saved again" % wanted)
    finally:
        s.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("check", choices=["no-device", "play", "state"])
    ap.add_argument("--app", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    {"no-device": check_no_device, "play": check_play, "state": check_state}[a.check](a.app, a.work)


if __name__ == "__main__":
    main()
