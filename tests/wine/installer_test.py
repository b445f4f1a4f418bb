#!/usr/bin/python3
"""The installer under Wine, on an X server of its own.

    installer_test.py SETUP_EXE TARVELO_EXE WINDOW_PROBE_EXE NSIS_SCRIPT STAGE ICON

A silent install for the user alone puts the program, its Start-menu
shortcut (starting it in Documents) and its entry among the installed
programs (with its size) in place; a running Tarvelo stops the installer and
the uninstaller with a question rather than a locked file; a newer version
keeps the folder and the one entry; the finish page starts the program in
Documents; and the silent uninstall takes all it installed away again, but
not a file the user keeps in the program's folder.
"""

import getpass
import os
import re
import shutil
import struct
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left in the checkout
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import (fail, in_wine_session, keys, make_prefix, output, point_at, run, wait_for,  # noqa: E402
                     window)

UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
KEY = UNINSTALL + r"\Tarvelo"
INSTALLER_TITLE = "Установка Tarvelo"
RUNNING_QUESTION = ("Tarvelo запущен. Закройте его и нажмите «Повтор», чтобы продолжить, или «Отмена», "
                    "чтобы прервать.")
# Wine on a small busy machine starts an installer slowly.
WINE_DEADLINE = 60


def wine(*arguments, **options):
    """Runs a Windows program under Wine and returns its exit code."""
    return subprocess.run(["wine", *(str(argument) for argument in arguments)], **options).returncode


def wine_quietly(*arguments):
    return wine(*arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start(*arguments):
    """Starts a Windows program under Wine without waiting for it."""
    return subprocess.Popen(["wine", *(str(argument) for argument in arguments)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def settle():
    """Waits for every process of the prefix to end."""
    run("wineserver", "--wait")


def registry(key):
    """What `reg query` prints of a key, or "" where it has none."""
    done = subprocess.run(["wine", "reg", "query", key], capture_output=True)
    return done.stdout.decode(errors="replace").replace("\r", "") if done.returncode == 0 else ""


def shortcut_folder(link):
    """The working folder a shell link names (MS-SHLLINK: the header, the
    item list and the link information, then the counted strings)."""
    data = link.read_bytes()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    if flags & 0x1:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & 0x2:
        pos += struct.unpack_from("<I", data, pos)[0]
    wide = 2 if flags & 0x80 else 1
    for bit in (0x4, 0x8, 0x10):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            text = data[pos + 2:pos + 2 + count * wide]
            pos += 2 + count * wide
            if bit == 0x10:
                return text.decode("utf-16-le" if wide == 2 else "latin-1").rstrip("\0")
    return None


def probe_texts(probe, title):
    """The texts of a window's controls, as Windows gives them."""
    done = subprocess.run(["wine", str(probe), "texts", title], capture_output=True)
    return done.stdout.decode(errors="replace").replace("\r", "")


def snapshot(users):
    """What the user's folder holds, but for the empty folder ~nsuN.tmp in
    Temp, which every NSIS uninstaller leaves there, as on Windows, after
    removing its own copy of itself from it."""
    return sorted(str(path.relative_to(users)) for path in users.rglob("*")
                  if not (re.fullmatch(r"~nsu.*\.tmp", path.name) and path.parent.name == "Temp"))


def check(setup, built, probe, script, stage, icon, work, counter):
    make_prefix()
    prefix = Path(os.environ["WINEPREFIX"])
    users = prefix / "drive_c" / "users"
    before = snapshot(users)

    code = wine(setup, "/S")
    if code != 0:
        fail(f"the silent install failed with {code}")
    settle()
    found = list(users.glob("*/AppData/Local/Programs/Tarvelo/tarvelo.exe"))
    if not found:
        fail("no tarvelo.exe under the user's programs")
    program = found[0]
    if program.read_bytes() != built.read_bytes():
        fail("the installed tarvelo.exe is not the one built")
    folder = program.parent
    for name in ["uninstall.exe", "LICENSE.txt", "THIRD-PARTY.txt", "licenses/qt/qt6-base/LGPL-3.0-only.txt"]:
        if not (folder / name).is_file():
            fail(f"not installed: {name}")
    links = list(users.glob("*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tarvelo.lnk"))
    if not links:
        fail("no Start-menu shortcut")
    entry = registry(KEY)
    if not re.search(r"DisplayName.*Tarvelo", entry):
        fail(f"not among the installed programs: {entry}")
    if not re.search(r'QuietUninstallString.*uninstall.exe" /S', entry):
        fail(f"no silent uninstall: {entry}")
    counter.ok("the silent install puts the program, the shortcut and the uninstall entry in place")

    documents = "C:\\users\\" + getpass.getuser() + "\\Documents"
    start_in = shortcut_folder(links[0])
    if start_in != documents:
        fail(f"the shortcut starts the program in {start_in!r}, not in {documents}")
    counter.ok("the shortcut starts the program in Documents")

    size = re.search(r"EstimatedSize\s+REG_DWORD\s+0x([0-9a-f]+)", entry)
    if not size:
        fail(f"the uninstall entry has no EstimatedSize: {entry}")
    files = [path for path in folder.rglob("*") if path.is_file()]
    kib = sum(path.stat().st_size for path in files) // 1024
    estimated = int(size.group(1), 16)
    if not kib - len(files) <= estimated <= kib + len(files):
        fail(f"EstimatedSize is {estimated} KiB, the files take {kib}")
    counter.ok(f"the uninstall entry gives the size, {estimated} KiB")

    for name in ["LICENSE.txt", "THIRD-PARTY.txt", "licenses/qt/qt6-base/LGPL-3.0-only.txt"]:
        kind = output("file", "-b", folder / name)
        if "with CRLF line terminators" not in kind:
            fail(f"{name}: {kind}")
    counter.ok("the licences have Windows line ends")

    # A running Tarvelo: the silent installer and uninstaller end with 2 and
    # leave it be; the installer asks, in Russian, to close it.
    running = start(folder / "tarvelo.exe")
    window("Tarvelo", visible=True, seconds=WINE_DEADLINE)
    code = wine(setup, "/S")
    if code != 2:
        fail(f"the silent install beside the running program ended with {code}, not 2")
    if program.read_bytes() != built.read_bytes():
        fail("the silent install changed the running program")
    asking = start(setup)
    box = window(INSTALLER_TITLE, visible=True, seconds=WINE_DEADLINE)
    question = probe_texts(probe, INSTALLER_TITLE)
    if RUNNING_QUESTION not in question:
        fail(f"the installer asked: {question}")
    point_at(box, 20, 20)
    keys("Escape")
    code = asking.wait(timeout=WINE_DEADLINE)
    if code != 2:
        fail(f"the cancelled installer ended with {code}, not 2")
    # In place (_?=), the uninstaller runs without a copy of itself, and is awaited.
    in_place = "_?=" + output("winepath", "-w", folder).strip()
    code = wine(folder / "uninstall.exe", "/S", in_place)
    if code != 2:
        fail(f"the silent uninstall beside the running program ended with {code}, not 2")
    if not (folder / "tarvelo.exe").is_file():
        fail("the silent uninstall removed the running program")
    counter.ok("a running Tarvelo is asked to be closed, and nothing is replaced or removed meanwhile")
    running.kill()
    running.wait()
    settle()

    # A newer version over this one, into a folder of the user's choice: the
    # folder is kept, and one entry names the newer version.
    newer = work / "tarvelo-9.9.9-setup.exe"
    if subprocess.run(["makensis", "-V1", "-DVERSION=9.9.9", f"-DSTAGE={stage}", f"-DICON={icon}",
                       f"-DOUTFILE={newer}", str(script)], stdout=subprocess.DEVNULL).returncode:
        fail("makensis could not build a newer installer")
    uninstall_and_wait(folder)
    if wine(setup, "/S", r"/D=C:\Tools\Tarvelo") != 0:
        fail("the install into a chosen folder failed")
    settle()
    if wine(newer, "/S") != 0:
        fail("the newer version's install failed")
    settle()
    entry = registry(KEY)
    if not re.search(r"DisplayVersion\s+REG_SZ\s+9\.9\.9", entry):
        fail(f"the entry is not the newer version's: {entry}")
    if "InstallLocation    REG_SZ    C:\\Tools\\Tarvelo" not in entry:
        fail(f"the newer version left the chosen folder: {entry}")
    entries = registry(UNINSTALL).count("Tarvelo")
    if entries != 1:
        fail(f"{entries} uninstall entries name Tarvelo, not one")
    folder = prefix / "drive_c" / "Tools" / "Tarvelo"
    if not (folder / "tarvelo.exe").is_file() or program.parent.exists():
        fail("the newer version is not where the older one was")
    counter.ok("a newer version keeps the chosen folder and the one entry")

    # Through its pages, as a person installs: Enter on the welcome, folder
    # and finish pages, where "run Tarvelo" is ticked. The program then starts
    # in Documents, where Start writes the report.
    installing = start(newer)
    # Each page is known by its default button.
    for button in ["Далее", "Установить", "Готово"]:
        page = window(INSTALLER_TITLE + " *", visible=True, seconds=WINE_DEADLINE)
        wait_for(f"the installer's page with the button {button}",
                 lambda: any(line.replace("&", "").startswith(button)
                             for line in probe_texts(probe, INSTALLER_TITLE).splitlines()), WINE_DEADLINE)
        point_at(page, 200, 200)
        keys("Return")
    code = installing.wait(timeout=WINE_DEADLINE)
    if code != 0:
        fail(f"the installer through its pages ended with {code}")
    point_at(window("Tarvelo", visible=True, seconds=WINE_DEADLINE), 400, 20)
    keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
    # Documents as the prefix has it: where Wine links it to differs between
    # its versions (the home itself under Wine 8).
    report = prefix / "drive_c" / "users" / getpass.getuser() / "Documents" / "1.txt"
    wait_for(f"the report in Documents ({report})", lambda: report.exists() and report.stat().st_size > 0)
    run("wineserver", "-k")
    settle()
    report.unlink()
    counter.ok("the finish page starts Tarvelo in Documents, where its report lands")

    # The uninstaller takes away what it installed and no more: a file the
    # user keeps in a folder of the program's stays, and so does that folder.
    kept = folder / "licenses" / "my notes.txt"
    kept.write_text("mine\n")
    code = wine(folder / "uninstall.exe", "/S")
    if code != 0:
        fail(f"the silent uninstall failed with {code}")
    left = [kept.relative_to(folder).parent, kept.relative_to(folder)]
    # It runs from a copy of itself, so its end is awaited here.
    wait_for(f"the uninstaller to leave only {kept.name} in {folder}",
             lambda: sorted(path.relative_to(folder) for path in folder.rglob("*")) == left, WINE_DEADLINE)
    settle()
    if kept.read_text() != "mine\n":
        fail("the uninstaller changed a file the user kept")
    shutil.rmtree(folder)
    counter.ok("the uninstaller removes only what it installed, and a file the user kept stays")
    if registry(KEY):
        fail("the uninstall entry is left")
    if registry(r"HKCU\Software\Tarvelo"):
        fail("the program's key is left")
    after = snapshot(users)
    if after != before:
        fail(f"left under the user's folder: {sorted(set(after) - set(before))}")
    counter.ok("the silent uninstall leaves the user's folder as it was")


def uninstall_and_wait(folder):
    """Uninstalls silently; the uninstaller runs from a copy of itself, so
    the folder's going is awaited."""
    code = wine(folder / "uninstall.exe", "/S")
    if code != 0:
        fail(f"the silent uninstall failed with {code}")
    wait_for(f"the uninstaller to remove {folder}", lambda: not folder.exists(), WINE_DEADLINE)
    settle()


def main():
    setup, built, probe, script, stage, icon = (Path(argument).resolve() for argument in sys.argv[1:7])
    in_wine_session("windows installer",
                    lambda work, counter: check(setup, built, probe, script, stage, icon, work, counter))


if __name__ == "__main__":
    main()
