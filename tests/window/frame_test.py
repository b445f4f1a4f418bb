#!/usr/bin/python3
"""The main window's frame as a window manager draws it (openbox: a 1-pixel
border and a 20-pixel title bar), on a screen of a given size at one of
Qt's scales:

    frame_test.py PROGRAM WIDTHxHEIGHT SCALE

Where the screen has room, the frame is 870 x 640 logical pixels at 192,114.
Where it has not, the whole frame is on the screen, no pixel past an edge,
and fills the room it was bounded by but for the frame's sides, which Qt
rounds to logical pixels.
"""

import math
import os
import shutil
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left in the checkout
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import (Counter, Started, fail, on_x_server_of_its_own, output, private_home,  # noqa: E402
                     start_window_manager, wait_for, window)

OUTER = (192, 114, 870, 640)  # the frame's place and size in logical pixels, where the screen has room


def frame_of(window_id):
    """The outer rectangle (left, top, right, bottom) of the window manager's
    frame window around a client window: the child of the root holding it."""
    root = output("xwininfo", "-root").split("Window id: ")[1].split()[0]
    frame = window_id
    while True:
        parent = output("xwininfo", "-tree", "-id", frame).split("Parent window id: ")[1].split()[0]
        if parent == root:
            break
        frame = parent
    info = dict(line.strip().split(": ", 1) for line in output("xwininfo", "-id", frame).splitlines()
                if ": " in line)
    left, top = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    return left, top, left + int(info["Width"]), top + int(info["Height"])


def main():
    program, screen, scale = Path(sys.argv[1]).resolve(), sys.argv[2], float(sys.argv[3])
    on_x_server_of_its_own("TARVELO_FRAME_DISPLAY", screen=f"{screen}x24")
    width, height = (int(value) for value in screen.split("x"))
    state = Path(tempfile.mkdtemp())
    private_home(state)
    os.environ.update(QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=sys.argv[3])
    counter = Counter(f"frame on {screen} at {scale}")
    try:
        start_window_manager()
        Started(program)
        client = window("Tarvelo")
        # What the frame should be, in physical pixels: the logical one where
        # there is room, else the room; the frame's sides, rounded to logical
        # pixels on either side, may take up to a logical pixel each.
        wanted = (min(round(OUTER[2] * scale), width), min(round(OUTER[3] * scale), height))
        slack = 2 * math.ceil(scale)
        # The frame settles once Qt has fitted it to the frame the window
        # manager gives: about the size wanted, the same three times in a row.
        seen = []

        def settled():
            seen[:] = [frame_of(client)] + seen[:2]
            left, top, right, bottom = seen[0]
            return len(set(seen)) == 1 and len(seen) == 3 and all(
                abs(size - want) <= slack for size, want in zip((right - left, bottom - top), wanted))

        wait_for(lambda: f"a frame of about {wanted[0]} x {wanted[1]} (last seen: left, top, right, bottom "
                 f"{seen[0]})", settled, poll=0.3)
        left, top, right, bottom = seen[0]
        if left < 0 or top < 0 or right > width or bottom > height:
            fail(f"the frame {seen[0]} passes the edge of the {screen} screen")
        counter.ok(f"the frame {seen[0]} is on the {screen} screen whole, about {wanted[0]} x {wanted[1]}")
        if scale == 1 and width >= OUTER[0] + OUTER[2] and height >= OUTER[1] + OUTER[3]:
            place = (OUTER[0], OUTER[1], OUTER[0] + OUTER[2], OUTER[1] + OUTER[3])
            wait_for(lambda: f"the frame at {place} (last seen: {frame_of(client)})",
                     lambda: frame_of(client) == place)
            counter.ok(f"with room, the frame is {place}")
    finally:
        Started.end_all()
        shutil.rmtree(state, ignore_errors=True)
    counter.close()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        fail("usage: frame_test.py PROGRAM WIDTHxHEIGHT SCALE")
    main()
