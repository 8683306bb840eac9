#!/usr/bin/env python3
"""A live GRUSK window to look at and drive: the installed LV2 bundle in jalv.gtk3 on a virtual X
server (Xvfb), with a private JACK server on the dummy backend.

Coordinates are design coordinates of the editor (1280 x 1312 at scale 1): they are scaled to
the plugin window's actual size and offset on the screen.

The host's side is read from what jalv sees: jalv runs with --dump, which prints every message
between the plugin and its UI. JUCE's LV2 wrapper reports every parameter change as a patch:Set
on its output, so the host's view of a parameter is its last patch:Set, else the default in the
bundle's Turtle. The MIDI the plugin sends reaches jalv's JACK port "<name>:out", recorded with
jack_midi_dump; MIDI goes in through "<name>:in" (a short JACK client, Debian's python3-jack-client).
The transport is JACK's, rolled by jack_transport as timebase master.

As a command (the session's state lives in a folder, so each command is its own process):

    scripts/ui-session.sh start [--bundle DIR] [--home DIR] [--lang sv|en]
    scripts/ui-session.sh click 700 40 [--shift] [--alt] [--ctrl] [--button 3]
    scripts/ui-session.sh screenshot shot.png
    scripts/ui-session.sh param xfade
    scripts/ui-session.sh stop

As a module (tests):

    with Session.start(bundle=..., directory=...) as s:
        s.click(700, 40)
        s.screenshot("shot.png")
        print(s.param("xfade"))
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DESIGN_WIDTH = 1280
DESIGN_HEIGHT = 1312
PLUGIN_URI = "https://vindskafte.se/plugins/grusk"
JACK_NAME = "grusk"
DEFAULT_DIR = os.path.join(tempfile.gettempdir(), "grusk-ui-session")
SAMPLE_RATE = 48000

# Every program a session runs, and the Debian package that brings it (scripts/install-deps.sh).
TOOLS = {
    "Xvfb": "xvfb",
    "jackd": "jackd2",
    "jack_wait": "jackd2",
    "jack_lsp": "jackd2",
    "jack_connect": "jackd2",
    "jack_transport": "jackd2",
    "jack_midi_dump": "jackd2",
    "jalv.gtk3": "jalv",
    "xdotool": "xdotool",
    "xwininfo": "x11-utils",
    "import": "imagemagick",
    "convert": "imagemagick",
    "stdbuf": "coreutils",
}

MODIFIER_KEYS = {"shift": "shift", "alt": "alt", "ctrl": "ctrl"}


class SessionError(Exception):
    pass


def missing_tools():
    """The programs a session needs that this machine lacks."""
    return [t for t in TOOLS if shutil.which(t) is None]


def debian_python():
    """Debian's interpreter, where python3-jack-client lives (the one on PATH may be another)."""
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def _alive(pid):
    """True while the process runs (a zombie counts as gone; our own is reaped)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    if state == "Z":
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass
        return False
    return True


def _end(pid, timeout=5.0, sig=signal.SIGTERM):
    """Sends a signal and waits for the process to go; kills it when it does not. Returns whether
    it went on its own."""
    if not pid or not _alive(pid):
        return True
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        return True
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if not _alive(pid):
            return True
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    for _ in range(40):
        if not _alive(pid):
            break
        time.sleep(0.05)
    return False


def read_parameters(bundle):
    """The parameters the bundle's Turtle declares: ID -> label, default, minimum, maximum and,
    for a choice, its labels in order."""
    params = {}
    for name in sorted(os.listdir(bundle)):
        if not name.endswith(".ttl"):
            continue
        with open(os.path.join(bundle, name), encoding="utf-8") as f:
            text = f.read()
        for block in re.split(r"\n\s*\n", text):
            m = re.match(r"\s*plug:(\S+)\s+a lv2:Parameter\s*;", block)
            if not m:
                continue

            def number(key, block=block):
                n = re.search(rf"lv2:{key}\s+([-+0-9.eE]+)", block)
                return float(n.group(1)) if n else None

            label = re.search(r'rdfs:label\s+"((?:[^"\\]|\\.)*)"', block)
            params[m.group(1)] = {
                "label": label.group(1) if label else m.group(1),
                "default": number("default"),
                "minimum": number("minimum"),
                "maximum": number("maximum"),
                "choices": re.findall(r'rdfs:label\s+"((?:[^"\\]|\\.)*)"\s*;\s*rdf:value', block),
            }
    return params


def parse_dump(text, plugin_uri=PLUGIN_URI):
    """Reads jalv's --dump output: the patch:Set messages between host and plugin, in order, as
    (parameter ID, value, "plugin" when the plugin reported it or "host" when jalv sent it), and
    the last time:Position jalv handed the plugin (a dict)."""
    changes = []
    position = None
    for block in re.split(r"^## ", text, flags=re.M)[1:]:
        head, _, body = block.partition("\n")
        direction = "plugin" if head.startswith("Plugin => UI") else "host" if head.startswith("UI => Plugin") else None
        if direction and re.search(r"patch:Set|patch#Set>", body):
            prop = re.search(r"(?:patch:property|patch#property>)\s+<([^>]+)>", body)
            value = re.search(r'(?:patch:value|patch#value>)\s+"([^"]*)"', body)
            if prop and value:
                uri = prop.group(1)
                pid = uri[len(plugin_uri) + 1:] if uri.startswith(plugin_uri + ":") else re.split(r"[#:/]", uri)[-1]
                try:
                    changes.append((pid, float(value.group(1)), direction))
                except ValueError:
                    pass
        elif head.startswith("Position"):
            position = {}
            for key, val in re.findall(r'time:(\w+)\s+"([^"]*)"', body):
                try:
                    position[key] = float(val)
                except ValueError:
                    position[key] = val
    return changes, position


def parse_midi_dump(text, rate=SAMPLE_RATE):
    """jack_midi_dump -a lines: frame, bytes and the tool's description."""
    events = []
    for line in text.splitlines():
        m = re.match(r"\s*(\d+):\s+((?:[0-9a-f]{2} )*[0-9a-f]{2})\s*(.*)$", line)
        if m:
            frame = int(m.group(1))
            events.append({
                "frame": frame,
                "seconds": frame / rate,
                "bytes": [int(b, 16) for b in m.group(2).split()],
                "text": " ".join(m.group(3).split()),
            })
    return events


def _plugin_window(xid_top, env):
    """The plugin's own X window below jalv's top-level window: the largest of the deepest
    windows. Returns (id, x, y, width, height) in screen coordinates, or None."""
    try:
        tree = subprocess.run(["xwininfo", "-tree", "-id", xid_top], capture_output=True, text=True,
                              timeout=10, env=env).stdout
    except subprocess.TimeoutExpired:
        return None
    best = None
    for line in tree.splitlines():
        m = re.match(r"^(\s*)(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", line)
        if not m:
            continue
        depth = len(m.group(1))
        w, h = int(m.group(3)), int(m.group(4))
        key = (w * h, depth)
        if w >= 50 and h >= 50 and (best is None or key > best[0]):
            best = (key, (m.group(2), int(m.group(5)), int(m.group(6)), w, h))
    return best[1] if best else None


class Session:
    """A running session, known by its folder."""

    def __init__(self, directory=DEFAULT_DIR):
        self.directory = os.path.abspath(directory)
        path = os.path.join(self.directory, "state.json")
        if not os.path.exists(path):
            raise SessionError(f"no session in {self.directory} (start one first)")
        with open(path) as f:
            self.state = json.load(f)
        self.env = dict(os.environ)
        self.env.update(self.state["env"])

    # ---------------------------------------------------------------- lifecycle

    @classmethod
    def start(cls, directory=DEFAULT_DIR, bundle=None, uri=PLUGIN_URI, screen=(1600, 1400), home=None,
              language=None, controls=None, timeout=30.0, period=256):
        """Starts Xvfb, a dummy JACK server, jack_transport and jalv.gtk3 with the plugin, and waits
        until the plugin's window shows something. `bundle` defaults to ~/.lv2/GRUSK.lv2; `home`
        gives the plugin a private home folder; `language` ("sv"/"en") writes the language setting
        into that home's configuration folder; `controls` ({ID: plain value}) are sent by jalv as
        patch:Set when it starts (its -c; the only way jalv sets a parameter property). `period` is
        JACK's block size: a longer one rides out a busy machine without xruns."""
        missing = missing_tools()
        if missing:
            raise SessionError("missing programs: " + ", ".join(
                f"{t} (package {TOOLS[t]})" for t in missing) + "; scripts/install-deps.sh installs them")
        directory = os.path.abspath(directory)
        if os.path.exists(os.path.join(directory, "state.json")):
            old = Session(directory)
            if old.running():
                raise SessionError(f"a session is running in {directory}; stop it first")
        os.makedirs(directory, exist_ok=True)
        for name in os.listdir(directory):
            if name.endswith((".log", ".out", ".err", ".pid", ".status", ".fifo", ".json")):
                os.remove(os.path.join(directory, name))

        bundle = os.path.abspath(os.path.expanduser(bundle or "~/.lv2/GRUSK.lv2"))
        if not os.path.isdir(bundle):
            raise SessionError(f"no bundle at {bundle} (scripts/run.sh installs it)")

        server = f"grusk-ui-{os.getpid()}-{int(time.time() * 1000) % 100000}"
        env = {
            "JACK_DEFAULT_SERVER": server,
            "JACK_NO_START_SERVER": "1",
            "JACK_NO_AUDIO_RESERVATION": "1",
            "LV2_PATH": ":".join([os.path.dirname(bundle), "/usr/lib/lv2", "/usr/local/lib/lv2"]),
        }
        if home:
            home = os.path.abspath(home)
            os.makedirs(home, exist_ok=True)
            env["HOME"] = home
            env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
        if language:
            if language not in ("sv", "en"):
                raise SessionError("the language is sv or en")
            config = env.get("XDG_CONFIG_HOME") or os.environ.get("XDG_CONFIG_HOME") or os.path.expanduser("~/.config")
            settings = os.path.join(config, "Vindskafte", "KUGGVERKET.settings")
            os.makedirs(os.path.dirname(settings), exist_ok=True)
            with open(settings, "w", encoding="utf-8") as f:
                f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                        f'  <VALUE name="sprak" val="{language}"/>\n</PROPERTIES>\n')

        state = {"directory": directory, "bundle": bundle, "uri": uri, "pids": {}, "env": env, "started": time.time()}
        full_env = dict(os.environ)
        full_env.update(env)

        def log(name):
            return open(os.path.join(directory, name), "w")

        def spawn(key, argv, out, err=None, **kwargs):
            proc = subprocess.Popen(argv, stdout=log(out), stderr=log(err) if err else subprocess.STDOUT,
                                    stdin=kwargs.pop("stdin", subprocess.DEVNULL), env=full_env,
                                    start_new_session=True, **kwargs)
            state["pids"][key] = proc.pid
            return proc

        def save():
            with open(os.path.join(directory, "state.json"), "w") as f:
                json.dump(state, f, indent=2)

        try:
            # The X server picks a free display and says which.
            read_fd, write_fd = os.pipe()
            spawn("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{screen[0]}x{screen[1]}x24",
                           "-nolisten", "tcp"], "xvfb.log", pass_fds=(write_fd,))
            os.close(write_fd)
            display = b""
            end = time.monotonic() + 15
            while not display.endswith(b"\n") and time.monotonic() < end:
                chunk = os.read(read_fd, 16)
                if not chunk:
                    break
                display += chunk
            os.close(read_fd)
            if not display.strip():
                raise SessionError("Xvfb did not start: " + open(os.path.join(directory, "xvfb.log")).read())
            env["DISPLAY"] = full_env["DISPLAY"] = ":" + display.decode().strip()
            save()

            spawn("jackd", ["jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", str(SAMPLE_RATE),
                            "-p", str(int(period))], "jackd.log")
            save()
            if subprocess.run(["jack_wait", "-s", server, "-w", "-t", "15"], env=full_env,
                              capture_output=True).returncode != 0:
                raise SessionError("the JACK server did not start: " +
                                   open(os.path.join(directory, "jackd.log")).read())

            # jack_transport reads its commands from a named pipe; it holds the pipe open for
            # writing too, so the pipe never ends between two commands.
            fifo = os.path.join(directory, "transport.fifo")
            os.mkfifo(fifo)
            fifo_fd = os.open(fifo, os.O_RDWR)
            spawn("transport", ["stdbuf", "-oL", "jack_transport"], "transport.log", stdin=fifo_fd)
            os.close(fifo_fd)
            save()

            # jalv's exit status is kept in a file: the session's commands are not its parent.
            # jalv names a property control after the end of its URI ("...grusk:galen" is
            # "grusk_galen").
            prefix = re.split(r"[/#]", uri)[-1].replace(":", "_")
            control_args = []
            for pid, value in (controls or {}).items():
                control_args += ["-c", f"{prefix}_{pid}={float(value)}"]
            script = ('stdbuf -oL -eL jalv.gtk3 --dump -x --jack-name "$@" >jalv.out 2>jalv.err & '
                      'echo $! >jalv.pid; wait $!; echo $? >jalv.status')
            spawn("jalv_shell", ["sh", "-c", script, "sh", JACK_NAME, *control_args, uri], "jalv-shell.log",
                  cwd=directory)
            save()

            session = cls(directory)
            end = time.monotonic() + timeout
            while time.monotonic() < end:
                pid_file = os.path.join(directory, "jalv.pid")
                if os.path.exists(pid_file) and "jalv" not in state["pids"]:
                    text = open(pid_file).read().strip()
                    if text:
                        state["pids"]["jalv"] = int(text)
                        save()
                        session = cls(directory)
                if os.path.exists(os.path.join(directory, "jalv.status")):
                    raise SessionError("jalv.gtk3 ended before its window appeared:\n" + session.jalv_log())
                if session._find_window(quiet=True) and session._window_drawn():
                    break
                time.sleep(0.2)
            else:
                raise SessionError(f"no plugin window after {timeout:.0f} s:\n" + session.jalv_log())
            return session
        except BaseException:
            try:
                save()
                cls(directory).stop()
            except SessionError:
                pass
            raise

    def running(self):
        return any(_alive(pid) for pid in self.state["pids"].values())

    def stop(self):
        """Closes jalv (SIGTERM, as a window manager's close would end it), then the transport, JACK
        and the X server. Returns jalv's exit status (None when it had to be killed or was gone)."""
        pids = self.state["pids"]
        status = None
        jalv = pids.get("jalv")
        pid_file = os.path.join(self.directory, "jalv.pid")
        if not jalv and os.path.exists(pid_file) and open(pid_file).read().strip().isdigit():
            jalv = int(open(pid_file).read().strip())
        if jalv and _alive(jalv):
            went = _end(jalv, timeout=10)
            status_file = os.path.join(self.directory, "jalv.status")
            for _ in range(40):
                if os.path.exists(status_file) and open(status_file).read().strip():
                    break
                time.sleep(0.05)
            if went and os.path.exists(status_file):
                text = open(status_file).read().strip()
                status = int(text) if text.isdigit() else None
        if pids.get("transport") and _alive(pids["transport"]):
            self._transport_command("quit")
        for key in ("jalv_shell", "transport", "jackd", "xvfb"):
            _end(pids.get(key), timeout=5)
        return status

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def jalv_log(self):
        out = []
        for name in ("jalv.err", "jalv.out"):
            path = os.path.join(self.directory, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text = f.read()
                out.append(f"--- {name}\n" + (text[-4000:] if len(text) > 4000 else text))
        return "\n".join(out)

    # ---------------------------------------------------------------- the window

    def _run(self, argv, **kwargs):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=kwargs.pop("timeout", 30),
                              **kwargs)

    def _find_window(self, quiet=False):
        found = self._run(["xdotool", "search", "--name", "^GRUSK$"]).stdout.split()
        for top in found:
            win = _plugin_window(top, self.env)
            if win:
                return win
        if quiet:
            return None
        raise SessionError("the plugin window is gone")

    def _window_drawn(self):
        x, y, w, h = self._find_window()[1:]
        colours = self._run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-format", "%k",
                             "info:"]).stdout.strip()
        return colours.isdigit() and int(colours) > 1

    def window(self):
        """The plugin window on the screen: (x, y, width, height)."""
        return self._find_window()[1:]

    def scale(self):
        return self.window()[2] / DESIGN_WIDTH

    def to_screen(self, x, y):
        """A design point to the screen pixel under it."""
        wx, wy, w, _ = self.window()
        s = w / DESIGN_WIDTH
        return round(wx + x * s), round(wy + y * s)

    # ---------------------------------------------------------------- input

    def _xdotool(self, *steps, modifiers=(), wait=0.1):
        argv = ["xdotool"]
        for m in modifiers:
            argv += ["keydown", MODIFIER_KEYS[m]]
        for step in steps:
            argv += [str(a) for a in step]
        for m in reversed(modifiers):
            argv += ["keyup", MODIFIER_KEYS[m]]
        result = self._run(argv)
        if result.returncode != 0:
            raise SessionError(f"xdotool failed: {result.stderr.strip()}")
        time.sleep(wait)

    def move(self, x, y, wait=0.1):
        sx, sy = self.to_screen(x, y)
        self._xdotool(["mousemove", "--sync", sx, sy], wait=wait)

    def click(self, x, y, button=1, modifiers=(), count=1, wait=0.1):
        sx, sy = self.to_screen(x, y)
        self._xdotool(["mousemove", "--sync", sx, sy], ["click", "--repeat", count, "--delay", 80, button],
                      modifiers=modifiers, wait=wait)

    def double_click(self, x, y, button=1, modifiers=(), wait=0.1):
        self.click(x, y, button=button, modifiers=modifiers, count=2, wait=wait)

    def drag(self, x1, y1, x2, y2, steps=10, button=1, modifiers=(), step_seconds=0.02, wait=0.1):
        """Press at the first point, move there from here in steps, release at the second."""
        steps = max(1, int(steps))
        moves = [["mousemove", "--sync", *self.to_screen(x1, y1)], ["mousedown", button]]
        for i in range(1, steps + 1):
            t = i / steps
            sx, sy = self.to_screen(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t)
            moves += [["sleep", step_seconds], ["mousemove", "--sync", sx, sy]]
        moves += [["mouseup", button]]
        self._xdotool(*moves, modifiers=modifiers, wait=wait)

    def wheel(self, x, y, clicks, modifiers=(), wait=0.1):
        """Mouse wheel at a point: positive clicks turn it up (away from the user), negative down."""
        if clicks == 0:
            return
        sx, sy = self.to_screen(x, y)
        self._xdotool(["mousemove", "--sync", sx, sy], ["click", "--repeat", abs(int(clicks)), "--delay", 30,
                                                         4 if clicks > 0 else 5], modifiers=modifiers, wait=wait)

    def key(self, *keys, wait=0.1):
        """Key presses in xdotool's names ("Return", "ctrl+z", "shift+Tab", "a") to the window that
        has the keyboard focus (click into the editor first)."""
        self._xdotool(["key", "--delay", 40, *keys], wait=wait)

    def type_text(self, text, wait=0.1):
        self._xdotool(["type", "--delay", 40, text], wait=wait)

    def screenshot(self, path, full=False):
        """A PNG of the plugin window (of the whole screen with full=True)."""
        path = os.path.abspath(path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        argv = ["import", "-window", "root"]
        if not full:
            x, y, w, h = self.window()
            argv += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        result = self._run(argv + [path])
        if result.returncode != 0 or not os.path.exists(path):
            raise SessionError(f"screenshot failed: {result.stderr.strip()}")
        return path

    # ---------------------------------------------------------------- the host's side

    def _dump(self):
        path = os.path.join(self.directory, "jalv.out")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def parameters(self):
        return read_parameters(self.state["bundle"])

    def param_changes(self):
        """Every parameter change between host and plugin so far, in order: (ID, value, "plugin"
        or "host")."""
        return parse_dump(self._dump(), self.state["uri"])[0]

    def params(self):
        """The host's view of every parameter: ID -> {value, source, label}: the last patch:Set
        either way (the plugin reports its own changes; jalv's --control values go the other
        way and are not echoed), else the bundle's default."""
        declared = self.parameters()
        view = {pid: {"value": p["default"], "source": "default", "label": p["label"]} for pid, p in declared.items()}
        for n, (pid, value, direction) in enumerate(self.param_changes(), 1):
            view.setdefault(pid, {"label": pid})
            view[pid].update(value=value, source=f"patch:Set #{n} from the {direction}")
        for pid, v in view.items():
            choices = declared.get(pid, {}).get("choices") or []
            if choices and v["value"] is not None and 0 <= round(v["value"]) < len(choices):
                v["choice"] = choices[round(v["value"])]
        return view

    def param(self, pid):
        """The host's view of one parameter (a plain value)."""
        view = self.params()
        if pid not in view:
            raise SessionError(f"no parameter '{pid}'")
        return view[pid]["value"]

    def wait_for_param(self, pid, predicate, timeout=5.0):
        """Waits until the host's view of a parameter satisfies predicate; returns the value."""
        end = time.monotonic() + timeout
        while True:
            value = self.param(pid)
            if predicate(value) or time.monotonic() > end:
                return value
            time.sleep(0.05)

    def position(self):
        """The last transport position jalv handed the plugin (time:Position fields), or None."""
        return parse_dump(self._dump(), self.state["uri"])[1]

    def _transport_command(self, line):
        fifo = os.path.join(self.directory, "transport.fifo")
        fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, (line + "\n").encode())
        finally:
            os.close(fd)

    def transport(self, rolling, bpm=None, locate_frame=None, wait=0.3):
        """Rolls or stops JACK's transport (jalv passes it to the plugin as time:Position); with a
        tempo, jack_transport becomes timebase master at that tempo."""
        if bpm is not None:
            self._transport_command("master")
            self._transport_command(f"tempo {float(bpm)}")
        if locate_frame is not None:
            self._transport_command(f"locate {int(locate_frame)}")
        self._transport_command("play" if rolling else "stop")
        time.sleep(wait)

    def midi_record(self, seconds):
        """The MIDI the plugin sends during the next `seconds`: a list of {frame, seconds, bytes, text}
        (frames count from the start of the recording)."""
        name = f"grusk-midi-{os.getpid()}"
        out_path = os.path.join(self.directory, "midi-record.txt")
        with open(out_path, "w") as out:
            proc = subprocess.Popen(["stdbuf", "-oL", "jack_midi_dump", "-a", name], stdout=out,
                                    stderr=subprocess.STDOUT, env=self.env)
        try:
            end = time.monotonic() + 5
            while f"{name}:input" not in self._run(["jack_lsp"]).stdout:
                if time.monotonic() > end or proc.poll() is not None:
                    raise SessionError("jack_midi_dump did not start")
                time.sleep(0.05)
            connect = self._run(["jack_connect", f"{JACK_NAME}:out", f"{name}:input"])
            if connect.returncode != 0:
                raise SessionError(f"cannot connect {JACK_NAME}:out: {connect.stderr.strip()}")
            time.sleep(seconds)
        finally:
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        with open(out_path, errors="replace") as f:
            return parse_midi_dump(f.read())

    def midi_send(self, *messages, timeout=5.0):
        """Sends MIDI messages (each a bytes-like or a list of ints) to the plugin's MIDI input, one
        JACK cycle apart."""
        payload = json.dumps([list(bytes(m)) for m in messages])
        code = r'''
import jack, json, sys, time
messages = [bytes(m) for m in json.loads(sys.argv[1])]
client = jack.Client("grusk-midi-send", no_start_server=True)
port = client.midi_outports.register("out")
@client.set_process_callback
def process(frames):
    port.clear_buffer()
    if messages and port.connections:
        port.write_midi_event(0, messages.pop(0))
client.activate()
client.connect(port, sys.argv[2])
end = time.time() + float(sys.argv[3])
while messages and time.time() < end:
    time.sleep(0.005)
time.sleep(0.05)
client.deactivate()
client.close()
sys.exit(1 if messages else 0)
'''
        result = self._run([debian_python(), "-c", code, payload, f"{JACK_NAME}:in", str(timeout)],
                           timeout=timeout + 10)
        if result.returncode != 0:
            raise SessionError("MIDI not sent (python3-jack-client installed?): " + result.stderr.strip()[-500:])


# -------------------------------------------------------------------- command line


def _design_point(parser, values):
    try:
        return [float(v) for v in values]
    except ValueError:
        parser.error("coordinates are numbers")


def main(argv=None):
    ap = argparse.ArgumentParser(prog="ui-session", description=__doc__.split("\n\n")[0])
    ap.add_argument("--session", default=os.environ.get("GRUSK_UI_SESSION", DEFAULT_DIR),
                    help="the session's folder (default: $GRUSK_UI_SESSION or %(default)s)")
    sub = ap.add_subparsers(dest="command", required=True)

    p = sub.add_parser("start", help="start Xvfb, JACK and jalv.gtk3 with the plugin")
    p.add_argument("--bundle", help="the LV2 bundle (default ~/.lv2/GRUSK.lv2)")
    p.add_argument("--uri", default=PLUGIN_URI)
    p.add_argument("--screen", default="1600x1400", help="virtual screen size (default %(default)s)")
    p.add_argument("--home", help="a private home folder for the plugin")
    p.add_argument("--lang", choices=("sv", "en"), help="write this language setting first")
    p.add_argument("--control", action="append", default=[], metavar="ID=VALUE",
                   help="a parameter jalv sets when it starts (plain value); repeatable")
    p.add_argument("--timeout", type=float, default=30.0)
    p.add_argument("--period", type=int, default=256, help="JACK's block size (default %(default)s)")

    sub.add_parser("stop", help="close jalv, the transport, JACK and the X server")
    sub.add_parser("info", help="the plugin window, its scale and the processes")

    def pointer(name, help_text, coords=2):
        p = sub.add_parser(name, help=help_text)
        p.add_argument("coords", nargs=coords, metavar="XY", help="design coordinates")
        for m in MODIFIER_KEYS:
            p.add_argument(f"--{m}", action="store_true")
        p.add_argument("--button", type=int, default=1)
        return p

    pointer("click", "click at a design point")
    pointer("double-click", "double-click at a design point")
    p = pointer("drag", "press, move in steps, release: X1 Y1 X2 Y2", coords=4)
    p.add_argument("--steps", type=int, default=10)
    p = pointer("wheel", "mouse wheel at a design point: X Y CLICKS (positive up)", coords=3)
    pointer("move", "move the pointer to a design point (hover)")

    p = sub.add_parser("key", help="key presses in xdotool's names (Return, ctrl+z, a)")
    p.add_argument("keys", nargs="+")
    p = sub.add_parser("type", help="type a text")
    p.add_argument("text")

    p = sub.add_parser("screenshot", help="PNG of the plugin window")
    p.add_argument("file")
    p.add_argument("--full", action="store_true", help="the whole screen")

    p = sub.add_parser("param", help="the host's view of parameters (all without IDs)")
    p.add_argument("ids", nargs="*")
    sub.add_parser("param-changes", help="every patch:Set between host and plugin, in order")

    p = sub.add_parser("midi-record", help="the plugin's MIDI output over a stretch")
    p.add_argument("seconds", type=float)
    p = sub.add_parser("midi-send", help="MIDI to the plugin, one message per argument: 'b0 01 7f'")
    p.add_argument("messages", nargs="+")

    p = sub.add_parser("transport", help="JACK transport: play [--bpm N] | stop | locate FRAME")
    p.add_argument("action", choices=("play", "stop", "locate"))
    p.add_argument("frame", nargs="?", type=int)
    p.add_argument("--bpm", type=float)
    sub.add_parser("position", help="the last transport position jalv handed the plugin")

    args = ap.parse_args(argv)
    try:
        if args.command == "start":
            w, h = (int(v) for v in args.screen.lower().split("x"))
            controls = {}
            for c in args.control:
                pid, _, value = c.partition("=")
                try:
                    controls[pid.strip()] = float(value)
                except ValueError:
                    ap.error(f"--control needs ID=NUMBER, not {c}")
            s = Session.start(args.session, bundle=args.bundle, uri=args.uri, screen=(w, h), home=args.home,
                              language=args.lang, controls=controls, timeout=args.timeout, period=args.period)
            x, y, w, h = s.window()
            print(f"session {s.directory}: DISPLAY={s.env['DISPLAY']} JACK server {s.env['JACK_DEFAULT_SERVER']}")
            print(f"plugin window {w}x{h}+{x}+{y}, scale {w / DESIGN_WIDTH:.4f}")
            return 0
        s = Session(args.session)
        mods = [m for m in MODIFIER_KEYS if getattr(args, m, False)]
        if args.command == "stop":
            status = s.stop()
            print(f"jalv exit status: {status}")
            return 0 if status in (0, 143) else 1
        if args.command == "info":
            x, y, w, h = s.window()
            print(f"DISPLAY={s.env['DISPLAY']} JACK_DEFAULT_SERVER={s.env['JACK_DEFAULT_SERVER']}")
            print(f"plugin window {w}x{h}+{x}+{y}, scale {w / DESIGN_WIDTH:.4f}")
            for k, pid in s.state["pids"].items():
                print(f"{k}: {pid} {'running' if _alive(pid) else 'gone'}")
            print(f"logs: {s.directory}")
        elif args.command in ("click", "double-click", "move"):
            x, y = _design_point(ap, args.coords)
            if args.command == "move":
                s.move(x, y)
            else:
                s.click(x, y, button=args.button, modifiers=mods, count=2 if args.command == "double-click" else 1)
        elif args.command == "drag":
            x1, y1, x2, y2 = _design_point(ap, args.coords)
            s.drag(x1, y1, x2, y2, steps=args.steps, button=args.button, modifiers=mods)
        elif args.command == "wheel":
            x, y, n = _design_point(ap, args.coords)
            s.wheel(x, y, int(n), modifiers=mods)
        elif args.command == "key":
            s.key(*args.keys)
        elif args.command == "type":
            s.type_text(args.text)
        elif args.command == "screenshot":
            print(s.screenshot(args.file, full=args.full))
        elif args.command == "param":
            view = s.params()
            for pid in args.ids or sorted(view):
                if pid not in view:
                    raise SessionError(f"no parameter '{pid}'")
                v = view[pid]
                choice = f" ({v['choice']})" if "choice" in v else ""
                print(f"{pid}\t{v['value']}{choice}\t{v['source']}")
        elif args.command == "param-changes":
            for pid, value, direction in s.param_changes():
                print(f"{pid}\t{value}\tfrom the {direction}")
        elif args.command == "midi-record":
            for e in s.midi_record(args.seconds):
                print(f"{e['frame']}\t{' '.join(f'{b:02x}' for b in e['bytes'])}\t{e['text']}")
        elif args.command == "midi-send":
            s.midi_send(*[bytes(int(b, 16) for b in m.split()) for m in args.messages])
        elif args.command == "transport":
            if args.action == "locate":
                if args.frame is None:
                    ap.error("locate needs a frame")
                s._transport_command(f"locate {args.frame}")
            else:
                s.transport(args.action == "play", bpm=args.bpm)
        elif args.command == "position":
            print(json.dumps(s.position()))
        return 0
    except SessionError as e:
        print(f"ui-session: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quietly, when piped into head
    sys.exit(main())
