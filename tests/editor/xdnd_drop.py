#!/usr/bin/env python3
"""Drops files into an X window by the XDND protocol, as a file manager's drag would: the pointer is
moved to the point, the deepest window there that takes drops (XdndAware) gets XdndEnter and
XdndPosition, the file URIs are handed over through the XdndSelection when the target asks, then
XdndDrop (or XdndLeave with --hover), and the target's XdndFinished is awaited.

Usage: xdnd_drop.py --display :2 X Y FILE... [--hover] [--timeout 5]
X and Y are screen coordinates. Prints one line per step; exits 0 when the target finished the drop
(or, with --hover, answered the position), 1 otherwise.
"""

import argparse
import os
import select
import subprocess
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display as xdisplay
from Xlib.protocol import event as xevent

VERSION = 5


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--display", default=os.environ.get("DISPLAY"))
    ap.add_argument("--hover", action="store_true", help="only hover and leave, do not drop")
    ap.add_argument("--timeout", type=float, default=5.0)
    ap.add_argument("--from", dest="start", type=int, nargs=2, metavar=("X", "Y"),
                    help="where the drag enters the window (default: its left edge at the drop's height)")
    ap.add_argument("x", type=int)
    ap.add_argument("y", type=int)
    ap.add_argument("files", nargs="+")
    args = ap.parse_args(argv)

    d = xdisplay.Display(args.display)
    root = d.screen().root
    atom = d.intern_atom
    aware, enter, position, status, leave, drop, finished = (
        atom(n) for n in ("XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
                          "XdndFinished"))
    selection, copy, uri_list, targets = (atom(n) for n in ("XdndSelection", "XdndActionCopy", "text/uri-list",
                                                            "TARGETS"))
    payload = "".join("file://" + urllib.parse.quote(os.path.abspath(f)) + "\r\n" for f in args.files).encode()

    source = root.create_window(-10, -10, 1, 1, 0, d.screen().root_depth)
    source.change_property(aware, Xatom.ATOM, 32, [VERSION])
    source.set_selection_owner(selection, X.CurrentTime)
    d.flush()


    def pointer_to(x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True,
                       env=dict(os.environ, DISPLAY=args.display))

    # The deepest window under the point that takes drops.
    def window_at(x, y):
        found, w = None, root
        while True:
            child = w.translate_coords(root, x, y).child
            if not child:
                return found
            if child.get_full_property(aware, Xatom.ATOM) is not None:
                found = child
            w = child

    target = window_at(args.x, args.y)
    if target is None:
        print("no window takes drops at %d,%d" % (args.x, args.y))
        return 1
    # A drag from another window comes in over the edge. JUCE 7 remembers the component under the last
    # drop it refused and does not offer a new drag to it until the pointer has been somewhere else, so
    # a drag that starts on that very component is never offered to it.
    left = target.translate_coords(root, 0, 0)
    start = args.start or (max(0, -left.x) + 1, args.y)
    pointer_to(*start)
    time.sleep(0.1)
    if window_at(*start) != target:
        print("no window takes drops at %d,%d" % (args.x, args.y))
        return 1
    # Speak the highest version both sides know (JUCE's windows announce 3).
    version = min(VERSION, target.get_full_property(aware, Xatom.ATOM).value[0])
    print("target window 0x%x, XDND version %d" % (target.id, version))

    def send(kind, data):
        msg = xevent.ClientMessage(window=target, client_type=kind, data=(32, (data + [0] * 5)[:5]))
        target.send_event(msg, event_mask=0)
        d.flush()

    served = []

    def serve(e):
        # The target asks for the files.
        served.append(e.target)
        prop = e.property or e.target
        if e.target == targets:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [uri_list])
        else:
            e.requestor.change_property(prop, e.target, 8, payload)
        note = xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection, target=e.target,
                                      property=prop)
        e.requestor.send_event(note, event_mask=0)
        d.flush()
        print("handed over %d file(s)" % len(args.files))

    def wait_for(kind, seconds=None):
        end = time.monotonic() + (args.timeout if seconds is None else seconds)
        while time.monotonic() < end:
            while d.pending_events():
                e = d.next_event()
                if e.type == X.SelectionRequest:
                    serve(e)
                elif e.type == X.ClientMessage and e.client_type == kind:
                    return e
            select.select([d.fileno()], [], [], 0.05)
        return None

    # The pointer travels from where the drag entered to the drop, one position message per step,
    # each answered by a status before the next, as a drag source does.
    send(enter, [source.id, version << 24, uri_list])
    steps = 10
    answer = None
    for i in range(steps + 1):
        x = start[0] + (args.x - start[0]) * i // steps
        y = start[1] + (args.y - start[1]) * i // steps
        pointer_to(x, y)
        send(position, [source.id, 0, (x << 16) | y, X.CurrentTime, copy])
        answer = wait_for(status)
        if answer is None:
            print("no XdndStatus")
            return 1
        if i == 0:
            # The target asks for the files as the drag comes in; a pointer takes a moment to travel.
            end = time.monotonic() + args.timeout
            while not served and time.monotonic() < end:
                wait_for(None, 0.05)
        time.sleep(0.03)
    # A last position or two at the drop point, so the target has looked at the files there.
    for _ in range(2):
        send(position, [source.id, 0, (args.x << 16) | args.y, X.CurrentTime, copy])
        answer = wait_for(status) or answer
    accepted = bool(answer.data[1][1] & 1)
    print("status: %s" % ("accepts" if accepted else "refuses"))

    if args.hover or not accepted:
        send(leave, [source.id])
        print("left")
        return 0 if args.hover else 1

    send(drop, [source.id, 0, X.CurrentTime])
    if wait_for(finished) is None:
        print("no XdndFinished")
        return 1
    print("finished")
    return 0


if __name__ == "__main__":
    sys.exit(main())
