#!/usr/bin/python3
"""The Windows program under Wine, on an X server of its own.

    program_test.py TARVELO_EXE LINUX_RUN_ONCE

Checks that the default run and a typed whole calendar give the very bytes
the Linux build writes, that the error boxes read as the error table does on
Windows, that a failed or killed run leaves nothing behind, and that Escape
ends the program with exit code 0.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left in the checkout
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import (fail, keys, make_prefix, on_x_server_of_its_own, point_at, run, type_text,  # noqa: E402
                     use_wine_in, wait_for, wait_gone, window)

REPORT_FOLDER_BEFORE = ["1.txt", "locked.txt"]

# What a typed file name makes the program say, as the box on Windows reads.
FAILURES = [
    ("missing\\x", "Invalid filename."),
    ("locked", "File access denied."),
    ("a?b", "I/O error 123."),
]
FULL_DISK = ("t:\\full", "I/O error 112.")


def in_namespace_of_its_own():
    """Runs this test again in a mount namespace of its own, for the small
    disk, and on an X server of its own. As root, or as root in a user
    namespace; without either the full-disk case is left out."""
    def works(command):
        return subprocess.run([*command, "true"], capture_output=True).returncode == 0

    if os.getuid() == 0 and works(["unshare", "--mount", "--propagation", "private"]):
        namespace = ["unshare", "--mount", "--propagation", "private"]
    elif works(["unshare", "--map-root-user", "--mount"]):
        namespace = ["unshare", "--map-root-user", "--mount"]
    else:
        namespace = ["env", "TARVELO_NO_DISK=1"]
    on_x_server_of_its_own("TARVELO_WINE_TEST", namespace)


class Program:
    """tarvelo.exe, started under Wine in the report folder."""

    def __init__(self, exe, folder, log):
        self.process = subprocess.Popen(["wine", exe], cwd=folder, stdout=log, stderr=subprocess.STDOUT)
        # Without a window manager Wine leaves the X focus to the pointer:
        # keys go to the window under it, so it rests on the window's heading.
        point_at(window("Tarvelo", visible=True, seconds=60), 400, 20)

    def alive(self):
        return self.process.poll() is None


def box_text():
    """The message box's title, text and button, as Ctrl+C copies them on Windows."""
    run("xclip", "-selection", "clipboard", input=b"none")

    def copied():
        keys("ctrl+c")
        return any(line.startswith("tarvelo") for line in clipboard().splitlines())

    wait_for("an error box whose text Ctrl+C copies", copied, 20)
    lines = [line.rstrip() for line in clipboard().replace("\r", "").split("\n")]
    return "|".join(line for line in lines if line and not line.startswith("---"))


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"],
                          capture_output=True).stdout.decode(errors="replace")


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def main():
    if not os.environ.get("TARVELO_WINE_TEST"):
        in_namespace_of_its_own()
    exe, reference = (str(Path(argument).resolve()) for argument in sys.argv[1:3])
    work = Path(tempfile.mkdtemp())
    disk = work / "disk"
    use_wine_in(work)
    try:
        check(exe, reference, work, disk)
    finally:
        subprocess.run(["wineserver", "-k"], capture_output=True)
        if disk.is_mount():
            run("umount", str(disk))
        shutil.rmtree(work, ignore_errors=True)


def check(exe, reference, work, disk):
    folder = work / "run"
    folder.mkdir()
    log = open(work / "wine.log", "wb")
    # The first start makes the prefix, which takes a while.
    make_prefix()
    passed = 0

    def ok(what):
        nonlocal passed
        print("ok: " + what)
        passed += 1

    # Start is reached with five Tabs from the birth date, where typing starts.
    program = Program(exe, folder, log)
    keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
    report = folder / "1.txt"
    wait_for("the default run's report", lambda: report.exists() and report.stat().st_size > 0, 30)
    month = time.strftime("%m.%Y")
    run(reference, "01.01.1980", f"01.{month}", f"28.{month}", str(work / "linux"), capture_output=True)
    if report.read_bytes() != (work / "linux.txt").read_bytes():
        fail("the default run's report differs from the Linux build's")
    ok("the default run writes the Linux build's bytes")

    # Typed dates, the whole calendar, into a file name typed too.
    for typed in ["01011980", "01010001", "31129999", "whole"]:
        keys("Tab")
        type_text(typed)
    keys("Tab", "Tab", "space")
    whole = folder / "whole.txt"
    # A report takes its name only once it is whole.
    wait_for("the report of the whole calendar", lambda: whole.exists() and whole.stat().st_size > 0, 120)
    linux_whole = work / "linux-whole.txt"
    run(reference, "01.01.1980", "01.01.0001", "31.12.9999", str(work / "linux-whole"), capture_output=True)
    if sha256(whole) != sha256(linux_whole):
        fail("the whole calendar differs from the Linux build's")
    ok(f"the typed whole calendar has the Linux build's sha256 {sha256(linux_whole)}")
    whole.unlink()
    linux_whole.unlink()

    # Each failure shows its box, leaves nothing behind and the program usable.
    locked = folder / "locked.txt"
    locked.touch()
    locked.chmod(0o444)
    failures = list(FAILURES)
    if os.environ.get("TARVELO_NO_DISK"):
        print("left out: the full disk (no mount namespace here)")
    else:
        disk.mkdir()
        run("mount", "-t", "tmpfs", "-o", "size=256k", "tarvelo-test", str(disk))
        (Path(os.environ["WINEPREFIX"]) / "dosdevices" / "t:").symlink_to(disk)
        failures.append(FULL_DISK)
    for typed, message in failures:
        keys("Tab", "Tab", "Tab", "Tab")
        type_text(typed)
        keys("Tab", "Tab", "space")
        shown = box_text()
        if shown != f"tarvelo|{message}|OK":
            fail(f"typed {typed}, the box reads: {shown}")
        keys("Return")
        wait_gone("tarvelo")
        if not program.alive():
            fail(f"the program died after the box for {typed}")
        left = sorted(os.listdir(folder)) + (sorted(os.listdir(disk)) if disk.is_dir() else [])
        if left != REPORT_FOLDER_BEFORE:
            fail(f"typed {typed}, files left: {left}")
        ok(f'typed {typed}: "{message}"')

    # Escape on Start ends the program at once, with exit code 0.
    keys("Escape")
    code = program.process.wait(timeout=30)
    if code != 0:
        fail(f"Escape ended the program with {code}")
    ok("Escape ends the program with exit code 0")

    # A run killed while it writes leaves the earlier report as it was, and
    # nothing beside it: the new one goes with its handle.
    earlier = b"an earlier report\r\n"
    (folder / "kill.txt").write_bytes(earlier)
    program = Program(exe, folder, log)
    for typed in ["01010001", "31129999", "kill"]:
        keys("Tab")
        type_text(typed)
    keys("Tab", "Tab", "space")
    wait_for("a new report being written",
             lambda: any(name.startswith(".kill.txt.") for name in os.listdir(folder)), 60)
    run("wineserver", "-k")
    program.process.wait(timeout=30)
    if (folder / "kill.txt").read_bytes() != earlier:
        fail("a killed run changed the earlier report")
    left = sorted(os.listdir(folder))
    if left != ["1.txt", "kill.txt", "locked.txt"]:
        fail(f"a killed run left: {left}")
    ok("a killed run leaves the earlier report and nothing beside it")
    print(f"windows program: {passed} passed, 0 failed")


if __name__ == "__main__":
    main()
