#!/usr/bin/python3
"""No DLL planted beside tarvelo.exe runs, under Wine on an X server of its own.

    dll_planting_test.py TARVELO_EXE CONTROL_EXE STAND_IN_DIR DLL...

A stand-in for each DLL the program imports that is not among Windows' known
DLLs, put in its folder, with Wine told to prefer such files to its own as
Windows does, is never loaded while the program starts, runs and writes its
report. A control program importing wtsapi32.dll the ordinary way loads its
planted stand-in, so the test would see one that ran; the stand-ins that
Wine's own DLLs load for the control too are left out.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left in the checkout
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import fail, in_wine_session, keys, make_prefix, point_at, run, wait_for, window  # noqa: E402


def runs_planted(folder, program, dlls, stand_ins):
    """Starts `program` in `folder` beside a stand-in of each DLL, and calls
    `program` (a function) to drive it; returns the names of the DLLs whose
    stand-ins ran, in lower case."""
    for dll in dlls:
        shutil.copy(stand_ins / f"{dll}.dll", folder)
    program()
    # What is left of the program ends; a program that ended leaves nothing.
    subprocess.run(["wineserver", "-k"], capture_output=True)
    run("wineserver", "--wait")
    # A stand-in names its mark after itself as Windows names it, in any case.
    return sorted(path.name[:-len(".dll.ran")].lower() for path in folder.glob("*.ran"))


def check(exe, control, stand_ins, dlls, work, counter):
    make_prefix()
    # Native (planted) first for every one of them, as Windows looks for a
    # DLL that is not a known one.
    os.environ["WINEDLLOVERRIDES"] += ";" + ",".join(dlls) + "=n,b"

    beside_control = work / "control"
    beside_control.mkdir()
    shutil.copy(control, beside_control)
    wine_own = runs_planted(beside_control, lambda: subprocess.run(["wine", f"./{control.name}"],
                                                                   cwd=beside_control, capture_output=True),
                            dlls, stand_ins)
    if "wtsapi32" not in wine_own:
        fail(f"the control's planted wtsapi32.dll did not run ({wine_own} did): the test could not see one that did")
    wine_own.remove("wtsapi32")
    counter.ok("a program importing wtsapi32.dll the ordinary way runs the one planted beside it")
    # Wine's own user32 and the DLLs it builds in load some of these by the
    # program's search order, whatever a program imports, where Windows takes
    # its known DLLs and what they load from its system folder; a stand-in
    # of those, which has none of their functions, would only break the
    # program, so they are not planted beside it.
    print(f"loaded by Wine's own DLLs for any window program, not planted: {wine_own}")
    planted = [dll for dll in dlls if dll not in wine_own]

    download = work / "download"
    download.mkdir()
    shutil.copy(exe, download / "tarvelo.exe")

    def start_and_run():
        program = subprocess.Popen(["wine", "./tarvelo.exe"], cwd=download, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        point_at(window("Tarvelo", visible=True, seconds=60), 400, 20)
        keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
        report = download / "1.txt"
        wait_for("the report of a run beside the planted DLLs", lambda: report.exists() and report.stat().st_size > 0)
        program.terminate()

    ran = runs_planted(download, start_and_run, planted, stand_ins)
    if ran:
        fail(f"planted DLLs ran: {ran}")
    counter.ok(f"none of the {len(planted)} DLLs planted beside tarvelo.exe ran, through its start and a run")


def main():
    exe, control, stand_ins = (Path(argument).resolve() for argument in sys.argv[1:4])
    dlls = sys.argv[4:]
    in_wine_session("windows dll planting", lambda work, counter: check(exe, control, stand_ins, dlls, work, counter))


if __name__ == "__main__":
    main()
