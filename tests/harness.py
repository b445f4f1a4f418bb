"""What the Python tests that drive a real program on an X server share:
failing with a message, running commands, one wait with a deadline, keys
and text typed through xdotool, and the waits for windows, focus and the
pointer that stand in for no fixed sleep.

Each wait names what it waited for when it gives up, so that a failing test
says what did not happen.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TOOLS = Path(__file__).resolve().parent.parent / "tools"

# How long a test waits for what it needs unless it says otherwise: a
# sanitizer build, or Wine on a small busy machine, starts slowly.
DEADLINE = 30


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(*command, **options):
    return subprocess.run([str(part) for part in command], check=True, **options)


def output(*command):
    """What a command prints, or "" where it fails."""
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else ""


def wait_for(what, check, seconds=DEADLINE, poll=0.1, between=None):
    """Calls `check` until it returns something true, and returns that;
    fails naming `what` (a text, or a function that gives one then) once
    `seconds` have passed. `between`, where given, runs before each call (to
    deliver events, say)."""
    deadline = time.monotonic() + seconds
    while True:
        if between:
            between()
        found = check()
        if found:
            return found
        if time.monotonic() >= deadline:
            fail(f"waited {seconds} s for {what() if callable(what) else what}")
        time.sleep(poll)


def keys(*names):
    run("xdotool", "key", *names)


def type_text(text, delay=30):
    """Types `text` as keys; Cyrillic letters need a longer delay."""
    run("xdotool", "type", "--delay", str(delay), text)


def named(pattern, visible=False):
    """The X ids of the windows whose whole name matches the regular
    expression `pattern`, letter case included (xdotool's own search
    ignores it, so "tarvelo" would find "Tarvelo" too)."""
    search = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", f"^{pattern}$"]
    return [window_id for window_id in output(*search).split()
            if re.fullmatch(pattern, output("xdotool", "getwindowname", window_id).rstrip("\n"))]


def window(pattern, visible=False, seconds=DEADLINE):
    """The X id of the first window whose whole name matches `pattern`, waited for."""
    return wait_for(f"a window named /^{pattern}$/", lambda: named(pattern, visible)[:1], seconds)[0]


def wait_gone(pattern, seconds=DEADLINE):
    """Waits until no shown window's whole name matches `pattern`."""
    wait_for(f"the window /^{pattern}$/ to close", lambda: not named(pattern, visible=True), seconds)


def wait_focus(name, seconds=DEADLINE):
    """Waits until the window named `name` has the keyboard focus: keys typed
    before go nowhere."""
    wait_for(f"the window {name} to have the keyboard focus",
             lambda: output("xdotool", "getwindowfocus", "getwindowname").strip() == name, seconds)


def point_at(window_id, x, y, seconds=DEADLINE):
    """Rests the pointer on a window and waits until the X server has it
    there. Without a window manager, X gives the keyboard to the window
    under the pointer, which is how Wine's windows get their keys."""
    run("xdotool", "mousemove", "--window", window_id, x, y)

    def there():
        location = dict(line.split("=", 1) for line in output("xdotool", "getmouselocation", "--shell").split())
        return location.get("WINDOW") in ({window_id} | set(descendants(window_id)))

    wait_for(f"the pointer to rest on window {window_id}", there, seconds)


def descendants(window_id):
    """The ids, in decimal, of the windows inside a window."""
    tree = output("xwininfo", "-tree", "-id", window_id)
    return [str(int(line.split()[0], 16)) for line in tree.splitlines() if line.strip().startswith("0x")]


def private_home(state):
    """Gives the programs this test starts a home, XDG folders and a runtime
    folder of their own under `state`, so that nothing lands in the real ones."""
    home = Path(state) / "home"
    runtime = Path(state) / "runtime"
    home.mkdir()
    runtime.mkdir(mode=0o700)
    os.environ.update(HOME=str(home), XDG_RUNTIME_DIR=str(runtime), XDG_CONFIG_HOME=str(home / ".config"),
                      XDG_CACHE_HOME=str(home / ".cache"), XDG_DATA_HOME=str(home / ".local/share"))
    return home


def on_x_server_of_its_own(marker, prefix=(), screen=None):
    """Runs this script again on an X server of its own (tools/with-x-server),
    with a screen of `screen` ("WIDTHxHEIGHTxDEPTH") where given, after
    `prefix` (a namespace, say), unless `marker` is set in the environment,
    which that run sets."""
    if os.environ.get(marker):
        return
    server = [str(TOOLS / "with-x-server")] + (["--screen", screen] if screen else [])
    os.execvp(prefix[0] if prefix else server[0],
              [*prefix, *server, "env", f"{marker}=1", sys.executable, *sys.argv])


class Started:
    """A program started by the test, ended with it however the test ends."""

    running = []

    def __init__(self, *command):
        self.process = subprocess.Popen([str(part) for part in command], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        Started.running.append(self.process)

    def alive(self):
        return self.process.poll() is None

    def end(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=DEADLINE)

    @classmethod
    def end_all(cls):
        for process in cls.running:
            if process.poll() is None:
                process.kill()
                process.wait()


def start_window_manager():
    """Starts openbox, which draws a frame around each window, and waits
    until it manages windows: it announces itself on the root window then."""
    Started("openbox")
    wait_for("a window manager", lambda: "window id" in output("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))


def use_wine_in(folder):
    """Runs Wine from now on in the Wine environment tools/wine-env gives
    `folder`: the environment becomes the one it leaves, what it unsets too."""
    dump = run("bash", "-c", f'source "{TOOLS}/wine-env" && use_wine_in "$1" && env -0', "_", folder,
               capture_output=True).stdout
    os.environ.clear()
    os.environ.update(entry.split("=", 1) for entry in dump.decode().split("\0") if "=" in entry)


def make_prefix():
    """Makes the Wine prefix of the environment (tests/wine/wine_session.sh)
    and waits for Wine to settle in it."""
    session = Path(__file__).resolve().parent / "wine" / "wine_session.sh"
    if subprocess.run(["bash", "-c", f'source "{session}" && make_prefix']).returncode:
        fail("wineboot could not make a prefix")
    run("wineserver", "--wait")


def in_wine_session(name, check):
    """Runs `check(work, counter)` on an X server of its own with Wine in a
    fresh folder `work`, then ends Wine and removes the folder however it
    ended, and prints the closing line of the test called `name`."""
    on_x_server_of_its_own("TARVELO_WINE_TEST")
    work = Path(tempfile.mkdtemp())
    use_wine_in(work)
    counter = Counter(name)
    try:
        check(work, counter)
    finally:
        subprocess.run(["wineserver", "-k"], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    counter.close()


class Counter:
    """The passes of a test, for its closing line "NAME: N passed, 0 failed"."""

    def __init__(self, name):
        self.name = name
        self.passed = 0

    def ok(self, what):
        print("ok: " + what)
        self.passed += 1

    def close(self):
        print(f"{self.name}: {self.passed} passed, 0 failed")
