#!/usr/bin/python3
"""Times whole-calendar runs made from the real window against dd.

    bench/window_vs_dd.py PROGRAM DIRECTORY ROUNDS

Starts PROGRAM (the built tarvelo) on the X display in $DISPLAY with
DIRECTORY as its current directory, types the period 01.01.0001 to
31.12.9999 into the window and presses Start with the keyboard, round after
round. Each round times the Start key to the finished report (the complete
1.txt in DIRECTORY), then `dd if=/dev/zero bs=1M count=250 conv=fsync` into
the same directory, and prints both with their ratio; the median ratio last.
"""

import os
import statistics
import subprocess
import sys
import time

REPORT = "1.txt"
REPORT_SIZE = 262948558  # the whole calendar for an empty person's name


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True)


def timed(action):
    os.sync()
    start = time.monotonic()
    action()
    return time.monotonic() - start


def press_start():
    xdotool("key", "space")
    while True:
        try:
            if os.stat(REPORT).st_size == REPORT_SIZE:
                return
        except FileNotFoundError:
            pass
        time.sleep(0.0002)


def dd():
    subprocess.run(["dd", "if=/dev/zero", "of=dd.out", "bs=1M", "count=250", "conv=fsync", "status=none"],
                   check=True)


def main():
    program, directory, rounds = os.path.realpath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    os.chdir(directory)
    window = subprocess.Popen([program], env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    try:
        for _ in range(300):
            if subprocess.run(["xdotool", "search", "--name", "^Tarvelo$"], capture_output=True).stdout:
                break
            time.sleep(0.1)
        time.sleep(0.5)
        # Start and end of the period, then Tab on to the Start button.
        xdotool("key", "Tab", "Home")
        xdotool("type", "--delay", "50", "01010001")
        xdotool("key", "Tab", "Home")
        xdotool("type", "--delay", "50", "31129999")
        xdotool("key", "Tab", "Tab", "Tab")
        ratios = []
        print(f"{'round':<6} {'window_s':>9} {'dd_s':>7} {'ratio':>6}")
        for round_number in range(1, rounds + 1):
            run_seconds = timed(press_start)
            time.sleep(0.2)  # the folder is synced once the report is there
            os.remove(REPORT)
            dd_seconds = timed(dd)
            os.remove("dd.out")
            ratios.append(run_seconds / dd_seconds)
            print(f"{round_number:<6} {run_seconds:9.3f} {dd_seconds:7.3f} {ratios[-1]:6.2f}", flush=True)
        print(f"median ratio {statistics.median(ratios):.2f}")
    finally:
        window.kill()


if __name__ == "__main__":
    main()
