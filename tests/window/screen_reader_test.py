#!/usr/bin/python3
"""The built program as a screen reader sees it, through AT-SPI on a real X server.

    screen_reader_test.py PROGRAM

Run inside an X server and a D-Bus session of its own (see screen_reader.sh).
Checks that Tab and Shift+Tab focus every field under its label's name, the
focus announced before the field moves its caret or selects its text; that a
run appears as a notification naming the report and its days; that the chart
area is one static text named "График", empty before the first run and
holding the lines drawn, top to bottom, after it, with a child per line whose
description places each cycle where its letter is drawn; and that with no
file descriptor left to the program, Start still shows an error box with its
text, painted.
"""

import os
import signal
import struct
import subprocess
import sys
import tempfile

import re

import gi
import pyatspi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

sys.dont_write_bytecode = True  # nothing left in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402
from harness import fail  # noqa: E402

CHART = "График"
FIELDS = ["Дата рождения", "Нач. периода", "Конец периода", "Имя файла с результатами", "Имя человека", "Старт"]
CENTRE_COLUMN = 32
DAY_LINE_INDENT = 2
DATE_LENGTH = 10


def pump():
    """Delivers the accessibility events that have arrived."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, find, seconds=harness.DEADLINE):
    """Waits for an accessibility event's outcome, delivering events meanwhile."""
    return harness.wait_for(what, find, seconds, poll=0.05, between=pump)


class Events:
    """The focus, caret, selection and showing events of the program, in order."""

    TYPES = ["object:state-changed:focused", "object:text-caret-moved", "object:text-selection-changed",
             "object:state-changed:showing"]

    def __init__(self):
        self.seen = []
        self.listener = Atspi.EventListener.new(self.record)
        for kind in self.TYPES:
            self.listener.register(kind)

    def record(self, event):
        try:
            name = event.source.get_name()
            role = event.source.get_role_name()
        except GLib.Error:
            name = role = ""
        self.seen.append((event.type, name, role, event.detail1))

    def clear(self):
        pump()
        self.seen.clear()

    def of(self, name):
        return [(kind, detail) for kind, source, _, detail in self.seen if source == name]


def press(key):
    subprocess.run(["xdotool", "key", key], check=True)


def check_focus_moves(events, keys, order):
    """Presses each key and expects the next field of `order` focused, its
    focus announced before any caret or selection event of its own."""
    for key, name in zip(keys, order):
        events.clear()
        press(key)
        wait_for(f"focus on {name!r} after {key}",
                 lambda: ("object:state-changed:focused", 1) in events.of(name), seconds=10)
        own = events.of(name)
        if own[0] != ("object:state-changed:focused", 1):
            fail(f"{key} to {name!r}: {own[0][0]} came before the focus: {own}")
    print(f"{' '.join(keys)}: {len(order)} fields, each named and focused first")


def check_chart_lines(chart, expected):
    """Each drawn line is a child named as drawn; a day line's description
    places each cycle drawn once at its letter's column."""
    lines = expected.split("\n")
    if chart.childCount != len(lines):
        fail(f"the chart has {chart.childCount} children for {len(lines)} lines")
    names = {"физический": "F", "эмоциональный": "E", "умственный": "U"}
    placed = 0
    for index, line in enumerate(lines):
        child = chart.getChildAtIndex(index)
        if child.name != line:
            fail(f"chart line {index} is named {child.name!r}, drawn {line!r}")
        if index < 2:
            continue
        date = line[DAY_LINE_INDENT:DAY_LINE_INDENT + DATE_LENGTH]
        places = dict(re.findall(r"(физический|эмоциональный|умственный) ([+-]?\d+)", child.description))
        if not child.description.startswith(date + ": ") or len(places) != 3:
            fail(f"chart line {index} is described {child.description!r}")
        scale = line[DAY_LINE_INDENT + DATE_LENGTH:]
        for cycle, offset in places.items():
            letter = names[cycle]
            if scale.count(letter) == 1:
                if scale.index(letter) + 1 - CENTRE_COLUMN != int(offset):
                    fail(f"{date}: {cycle} {offset}, but {letter} is drawn in column {scale.index(letter) + 1}")
                placed += 1
    print(f"chart lines: {len(lines)} children, {placed} cycle places checked against the letters drawn")


def descendants(node):
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(index)
        if candidate is not None and candidate.get_process_id() == pid:
            return candidate
    return None


def named(node, name, role=None):
    for candidate in descendants(node):
        if candidate.name == name and (role is None or candidate.getRole() == role):
            return candidate
    return None


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def report_lines():
    with open("1.txt", "rb") as report:
        return report.read().decode("cp1251").split("\r\n")


def drawn_lines(lines):
    days = len(lines) - 9  # the header, the closing line and the empty rest after it
    drawn = [lines[4][1:] + "  ", lines[6][1:] + " "]
    drawn += [line + " " for line in lines[7 + max(0, days - 25):7 + days]]
    return "\n".join(drawn)


def colours_of_window(window_id):
    """The number of distinct colours in a window, from its xwd image."""
    dump = subprocess.run(["xwd", "-silent", "-id", window_id], capture_output=True, check=True).stdout
    header_size, _, _, depth, width, height = struct.unpack(">6I", dump[:24])
    bits_per_pixel, bytes_per_line = struct.unpack(">2I", dump[44:52])
    colour_count = struct.unpack(">I", dump[76:80])[0]
    pixels = dump[header_size + 12 * colour_count:]
    step = bits_per_pixel // 8
    colours = set()
    for y in range(0, height, 2):
        row = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        colours.update(row[x:x + step] for x in range(0, len(row), step * 2))
    return len(colours)


def lowest_free_descriptor(pid):
    used = {int(name) for name in os.listdir(f"/proc/{pid}/fd")}
    free = 0
    while free in used:
        free += 1
    return free


def bus_ready(environment):
    """Whether the accessibility bus answers on the session bus."""
    reply = subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
                            "org.a11y.Bus.GetAddress"], env=environment, capture_output=True)
    return reply.returncode == 0


def main():
    program = os.path.realpath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)
        try:
            check(program, work)
        finally:
            os.chdir("/")


def check(program, work):
    os.mkdir("runtime", 0o700)
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
    # In a session of its own, so that its bus goes with it.
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=environment,
                           start_new_session=True)
    window = None
    try:
        wait_for("accessibility bus", lambda: bus_ready(environment))
        window = subprocess.Popen([program], env=environment)
        app = wait_for("application on the accessibility bus", lambda: application(window.pid))
        chart = wait_for("chart named " + CHART, lambda: named(app, CHART))
        # Qt hands static text to AT-SPI as a label.
        if chart.getRole() != pyatspi.ROLE_LABEL:
            fail(f"the chart's role is {chart.getRoleName()}")
        if text_of(chart) != "":
            fail("the chart has text before the first run: " + repr(text_of(chart)))

        # Every field is focused under its label's name, announced before its caret moves.
        for name in FIELDS:
            if named(app, name) is None:
                fail(f"no field named {name!r}")
        events = Events()
        check_focus_moves(events, ["Tab"] * 5, FIELDS[1:])

        # Start on the default month: the chart, and a notification of what was written.
        events.clear()
        press("space")
        wait_for("report", lambda: os.path.exists("1.txt"))
        notice = "Записан отчёт 1.txt: 28 дней."
        wait_for("notification " + repr(notice),
                 lambda: ("object:state-changed:showing", notice, "notification", 1) in events.seen, seconds=10)
        print(f"notification: {notice!r}")
        expected = drawn_lines(report_lines())
        wait_for("chart text", lambda: text_of(chart) == expected, seconds=10)
        print(f"chart text: {len(expected.splitlines())} lines, as drawn")
        wait_for("chart lines as children", lambda: chart.childCount == len(expected.split("\n")), seconds=10)
        check_chart_lines(chart, expected)

        # No descriptor left: the run fails, and its box shows its text, painted.
        limit = lowest_free_descriptor(window.pid)
        soft_limit = subprocess.run(["prlimit", "--pid", str(window.pid), "--nofile", "--output=SOFT", "--noheadings"],
                                    capture_output=True, text=True, check=True).stdout.strip()
        subprocess.run(["prlimit", "--pid", str(window.pid), f"--nofile={limit}:"], check=True)
        subprocess.run(["xdotool", "key", "space"], check=True)
        message = wait_for("error box text", lambda: named(app, "Too many open files.", pyatspi.ROLE_LABEL))
        box = harness.window("tarvelo", visible=True)
        colours = wait_for("the error box painted in 3 colours or more", lambda: (count := colours_of_window(box)) >= 3 and count,
                           seconds=10)
        print(f"error box: {message.name!r}, painted in {colours} colours")
        subprocess.run(["xdotool", "key", "Return"], check=True)
        subprocess.run(["prlimit", "--pid", str(window.pid), f"--nofile={soft_limit}:"], check=True)

        # The program carries on: the next run succeeds.
        os.remove("1.txt")
        subprocess.run(["xdotool", "key", "space"], check=True)
        wait_for("report after the error", lambda: os.path.exists("1.txt"), seconds=10)
        if window.poll() is not None:
            fail("the program ended")

        # Back from Start with Shift+Tab, each field again named and focused first.
        check_focus_moves(events, ["shift+Tab"] * 5, list(reversed(FIELDS[:-1])))
        print("screen reader: 1 passed, 0 failed")
    finally:
        if window is not None:
            window.kill()
            window.wait()
        os.killpg(bus.pid, signal.SIGKILL)
        bus.wait()


if __name__ == "__main__":
    main()
