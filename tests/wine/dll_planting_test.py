#!/usr/bin/python3
"""No DLL planted beside tarvelo.exe runs, under Wine on an X server of its own.

    dll_planting_test.py TARVELO_EXE CONTROL_EXE STAND_IN_DIR DLL...

The DLLs planted are every DLL the program loads while it starts, draws and
writes its report, as Wine's loader tells them (a `+loaddll` run), and
every one it imports (DLL...), less Windows' known DLLs, which Windows never
takes from a program's folder, and less those Wine loads for any window
program (a control program's `+loaddll` run). A stand-in for each, put in
the program's folder, with Wine told to prefer such files to its own as
Windows does, is never loaded while the program starts, runs and writes its
report. The control, importing wtsapi32.dll the ordinary way, loads its
planted stand-in, so the test would see one that ran.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left in the checkout
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import fail, in_wine_session, keys, make_prefix, point_at, run, wait_for, window  # noqa: E402


# Windows 10's known DLLs (HKLM\\System\\CurrentControlSet\\Control\\Session
# Manager\\KnownDLLs), and ntdll and kernelbase, which it always takes from
# its system folder. Wine has no such list.
KNOWN_DLLS = {
    "advapi32", "bcryptprimitives", "cfgmgr32", "clbcatq", "combase", "comdlg32", "coml2", "difxapi", "gdi32",
    "gdi32full", "gdiplus", "imagehlp", "imm32", "kernel32", "kernelbase", "msctf", "msvcp_win", "msvcrt",
    "normaliz", "nsi", "ntdll", "ole32", "oleaut32", "psapi", "rpcrt4", "sechost", "setupapi", "shcore", "shell32",
    "shlwapi", "ucrtbase", "user32", "win32u", "wldap32", "ws2_32",
}


def loaded_dlls(log, program):
    """The DLLs (lower case, without ".dll") that the process of `program`
    loaded, by the `+loaddll` lines of `log`."""
    loads = re.findall(r'^([0-9a-f]+):trace:loaddll:\w+ Loaded L"([^"]+)"', log, re.MULTILINE)
    processes = {pid for pid, path in loads if path.lower().endswith("\\" + program.lower())}
    return {path.rsplit("\\", 1)[-1].lower()[:-len(".dll")] for pid, path in loads
            if pid in processes and path.lower().endswith(".dll")}


def with_loads_traced(command, cwd, log):
    """Starts `command` in `cwd` with Wine's loader telling every load, into
    the file `log`."""
    return subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=log,
                            env={**os.environ, "WINEDEBUG": "+loaddll"})


def plant(folder, dlls, stand_ins):
    """Puts a stand-in of each DLL in `folder`: any stand-in under the DLL's
    name, since each names its mark after its own file."""
    stand_in = next(stand_ins.glob("*.dll"))
    for dll in dlls:
        shutil.copy(stand_ins / f"{dll}.dll" if (stand_ins / f"{dll}.dll").exists() else stand_in,
                    folder / f"{dll}.dll")


def ran_stand_ins(folder):
    """Ends what is left of the program; returns the names of the DLLs
    whose stand-ins ran, in lower case."""
    subprocess.run(["wineserver", "-k"], capture_output=True)
    run("wineserver", "--wait")
    # A stand-in names its mark after itself as Windows names it, in any case.
    return sorted(path.name[:-len(".dll.ran")].lower() for path in folder.glob("*.ran"))


def start_and_run(folder, log=None):
    """Starts tarvelo.exe in `folder`, presses Start and waits for its report."""
    command = ["wine", "./tarvelo.exe"]
    program = (with_loads_traced(command, folder, log) if log else
               subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    point_at(window("Tarvelo", visible=True, seconds=60), 400, 20)
    keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
    report = folder / "1.txt"
    wait_for("the report of a run", lambda: report.exists() and report.stat().st_size > 0)
    program.terminate()


def check(exe, control, stand_ins, imported, work, counter):
    make_prefix()

    # What the program loads as it starts, draws and writes, and what Wine
    # loads for any window program.
    traced = work / "traced"
    traced.mkdir()
    shutil.copy(exe, traced / "tarvelo.exe")
    shutil.copy(control, traced)
    with open(work / "program.log", "w") as log:
        start_and_run(traced, log)
    subprocess.run(["wineserver", "-k"], capture_output=True)
    run("wineserver", "--wait")
    with open(work / "control.log", "w") as log:
        if with_loads_traced(["wine", f"./{control.name}"], traced, log).wait(timeout=60):
            fail("the control program failed")
    program_loads = loaded_dlls((work / "program.log").read_text(errors="replace"), "tarvelo.exe")
    any_program_loads = loaded_dlls((work / "control.log").read_text(errors="replace"), control.name)
    if "msimg32" not in program_loads or "user32" not in any_program_loads:
        fail(f"the loads were not traced: the program's {sorted(program_loads)}, "
             f"the control's {sorted(any_program_loads)}")
    dlls = sorted((program_loads | set(imported) | {"wtsapi32"}) - KNOWN_DLLS)
    # Native (planted) first for every one of them, as Windows looks for a
    # DLL that is not a known one.
    os.environ["WINEDLLOVERRIDES"] += ";" + ",".join(dlls) + "=n,b"

    beside_control = work / "control"
    beside_control.mkdir()
    shutil.copy(control, beside_control)
    plant(beside_control, dlls, stand_ins)
    subprocess.run(["wine", f"./{control.name}"], cwd=beside_control, capture_output=True)
    wine_own = ran_stand_ins(beside_control)
    if "wtsapi32" not in wine_own:
        fail(f"the control's planted wtsapi32.dll did not run ({wine_own} did): the test could not see one that did")
    counter.ok("a program importing wtsapi32.dll the ordinary way runs the one planted beside it")
    # Wine's own user32 and the DLLs it builds in load some of these by the
    # program's search order, whatever a program imports, where Windows takes
    # its known DLLs and what they load from its system folder; a stand-in
    # of those, which has none of their functions, would only break the
    # program, so they are not planted beside it.
    not_planted = sorted((set(wine_own) | any_program_loads) - {"wtsapi32"})
    planted = [dll for dll in dlls if dll not in not_planted]
    print(f"loaded by Wine for any window program, not planted: {[d for d in dlls if d in not_planted]}")
    print(f"planted: {planted}")

    download = work / "download"
    download.mkdir()
    shutil.copy(exe, download / "tarvelo.exe")
    plant(download, planted, stand_ins)
    try:
        start_and_run(download)
    finally:
        # A stand-in that ran may have broken the program: it is named then too.
        ran = ran_stand_ins(download)
        if ran:
            fail(f"planted DLLs ran: {ran}")
    counter.ok(f"none of the {len(planted)} DLLs planted beside tarvelo.exe ran, through its start and a run")


def main():
    exe, control, stand_ins = (Path(argument).resolve() for argument in sys.argv[1:4])
    dlls = sys.argv[4:]
    in_wine_session("windows dll planting", lambda work, counter: check(exe, control, stand_ins, dlls, work, counter))


if __name__ == "__main__":
    main()
