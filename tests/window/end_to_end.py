#!/usr/bin/python3
"""The built program in a real X server.

    end_to_end.py PROGRAM

A birth date typed straight after start and Start write the default month's
report; Escape ends the program with exit code 0; a failed run shows the
error box, leaves nothing behind and the program lives on; and under a
window manager the frame and the client area make 870 x 640 together.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left in the checkout
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import (DEADLINE, Counter, Started, fail, keys, on_x_server_of_its_own, output,  # noqa: E402
                     private_home, start_window_manager, type_text, wait_focus, wait_for, wait_gone, window)

OUTER_SIZE = "870x640"


def start_window(*command):
    """Starts the program and waits until its window has the keyboard focus."""
    program = Started(*command)
    window("Tarvelo")
    wait_focus("Tarvelo")
    return program


def outer_size():
    """The main window's size with its frame, once the window manager gives
    the frame: WIDTHxHEIGHT, or None."""
    for window_id in output("xdotool", "search", "--name", "^Tarvelo$").split():
        extents = output("xprop", "-id", window_id, "_NET_FRAME_EXTENTS").partition(" = ")[2]
        if not extents:
            continue
        left, right, top, bottom = (int(value) for value in extents.split(","))
        geometry = dict(line.split("=", 1) for line in output("xdotool", "getwindowgeometry", "--shell",
                                                              window_id).split())
        return f"{int(geometry['WIDTH']) + left + right}x{int(geometry['HEIGHT']) + top + bottom}"
    return None


def check(program, folder, counter):
    report = folder / "1.txt"
    # A birth date typed straight after start, then a run of the default
    # month: a report takes its name only once it is whole.
    started = start_window(program)
    type_text("15061975", delay=50)
    keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
    wait_for("the report 1.txt", lambda: report.exists() and report.stat().st_size > 0)
    data = report.read_bytes()
    lines = data.split(b"\r\n")
    if len(lines) != 37 or lines[-1] != b"":
        fail(f"1.txt has {len(lines) - 1} lines ending in CR LF and {len(lines[-1])} bytes after them, "
             "not 36 and none")
    if b": 15.06.1975  " not in lines[2]:
        fail(f"the typed birth date is not in the report: {lines[2]!r}")
    counter.ok("a birth date typed straight after start goes into the default month's report")

    # Escape on the Start button ends the program at once, with exit code 0.
    keys("Escape")
    code = started.process.wait(timeout=DEADLINE)
    if code != 0:
        fail(f"Escape ended the program with {code}")
    counter.ok("Escape ends the program with exit code 0")

    # Past the file-size limit the run fails with a message and nothing is left behind.
    report.unlink()
    started = start_window("prlimit", "--fsize=1000", program)
    keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
    box = window("tarvelo")
    if not started.alive():
        fail("the program died")
    if os.listdir(folder):
        fail(f"files left: {os.listdir(folder)}")
    if subprocess.run(["xdotool", "windowactivate", "--sync", box, "key", "Return"],
                      capture_output=True).returncode != 0:
        keys("Return")
    wait_gone("tarvelo")
    if not started.alive():
        fail("the program died after the error box")
    started.end()
    counter.ok("a failed run shows its box, leaves nothing and the program lives on")

    # Under a window manager the frame and the client area make 870 x 640 together.
    start_window_manager()
    Started(program)
    window("Tarvelo")
    measured = []

    def framed():
        measured[:] = [outer_size()]
        return measured[0] == OUTER_SIZE

    wait_for(lambda: f"an outer size of {OUTER_SIZE} under a window manager (last seen: {measured[0]})", framed)
    counter.ok(f"the outer size under a window manager is {OUTER_SIZE}")


def main():
    on_x_server_of_its_own("TARVELO_E2E_DISPLAY")
    program = Path(sys.argv[1]).resolve()
    work = Path(tempfile.mkdtemp())
    state = Path(tempfile.mkdtemp())
    # The program and the window manager keep what they write in a home of
    # their own, beside the folder the reports go to: openbox its log under
    # the cache folder, for one. The X server is the one started above,
    # whatever platform the caller's environment names.
    private_home(state)
    os.environ["QT_QPA_PLATFORM"] = "xcb"
    os.chdir(work)
    counter = Counter("end-to-end")
    try:
        check(program, work, counter)
    finally:
        Started.end_all()
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(state, ignore_errors=True)
    counter.close()


if __name__ == "__main__":
    main()
