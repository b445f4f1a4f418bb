#!/usr/bin/env bash
# The installer under Wine: a silent install for the user alone puts the
# program, its Start-menu shortcut (starting it in Documents) and its entry
# among the installed programs (with its size) in place; a running Tarvelo
# stops the installer and the uninstaller with a question rather than a
# locked file; a newer version keeps the folder and the one entry; the
# finish page starts the program in Documents; and the silent uninstall
# takes all of it away again.
#   installer_test.sh SETUP_EXE TARVELO_EXE WINDOW_PROBE_EXE NSIS_SCRIPT STAGE ICON
set -euo pipefail
if [[ -z ${TARVELO_WINE_TEST:-} ]]; then
  exec "$(dirname "$0")/../../tools/with-x-server" env TARVELO_WINE_TEST=1 bash "$0" "$@"
fi
source "$(dirname "$(realpath "$0")")/wine_session.sh"
setup=$(realpath "$1")
built=$(realpath "$2")
probe=$(realpath "$3")
script=$(realpath "$4")
stage=$(realpath "$5")
icon=$(realpath "$6")
work=$(mktemp -d)
use_wine_in "$work"
finish() {
  [[ -z ${program_pid:-} ]] || kill "$program_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }
passed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelo'

make_prefix || fail "wineboot could not make a prefix"
wineserver --wait
users=$WINEPREFIX/drive_c/users
# What the user's folder holds, but for the empty folder ~nsuN.tmp in Temp,
# which every NSIS uninstaller leaves there, as on Windows, after removing
# its own copy of itself from it.
snapshot() { (cd "$users" && find . -not -path './*/Temp/~nsu*.tmp' | sort); }
before=$(snapshot)

wine "$setup" /S || fail "the silent install failed with $?"
wineserver --wait
program=$(find "$users" -path '*/AppData/Local/Programs/Tarvelo/tarvelo.exe')
[[ -n $program ]] || fail "no tarvelo.exe under the user's programs"
cmp "$program" "$built" || fail "the installed tarvelo.exe is not the one built"
folder=$(dirname "$program")
for file in uninstall.exe LICENSE.txt THIRD-PARTY.txt licenses/qt/qt6-base/LGPL-3.0-only.txt; do
  [[ -f $folder/$file ]] || fail "not installed: $file"
done
find "$users" -path '*/Start Menu/Programs/Tarvelo.lnk' | grep -q . || fail "no Start-menu shortcut"
entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
grep -q 'DisplayName.*Tarvelo' <<<"$entry" || fail "not among the installed programs: $entry"
grep -q 'QuietUninstallString.*uninstall.exe" /S' <<<"$entry" || fail "no silent uninstall: $entry"
pass "the silent install puts the program, the shortcut and the uninstall entry in place"

documents='C:\users\'$(id -un)'\Documents'
start_in=$(python3 - "$(find "$users" -path '*/Start Menu/Programs/Tarvelo.lnk')" <<'PY'
# The working folder a shell link names (MS-SHLLINK: the header, the item
# list and the link information, then the counted strings).
import struct, sys
data = open(sys.argv[1], "rb").read()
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
            print(text.decode("utf-16-le" if wide == 2 else "latin-1").rstrip("\0"))
PY
)
[[ $start_in == "$documents" ]] || fail "the shortcut starts the program in '$start_in', not in $documents"
pass "the shortcut starts the program in Documents"

size=$(sed -n 's/.*EstimatedSize *REG_DWORD *0x\([0-9a-f]*\).*/\1/p' <<<"$entry")
[[ -n $size ]] || fail "the uninstall entry has no EstimatedSize: $entry"
files=$(find "$folder" -type f | wc -l)
kib=$(( $(find "$folder" -type f -printf '%s\n' | paste -sd+ | bc) / 1024 ))
(( 16#$size >= kib - files && 16#$size <= kib + files )) ||
  fail "EstimatedSize is $((16#$size)) KiB, the files take $kib"
pass "the uninstall entry gives the size, $((16#$size)) KiB"

for text in LICENSE.txt THIRD-PARTY.txt licenses/qt/qt6-base/LGPL-3.0-only.txt; do
  file -b "$folder/$text" | grep -q 'with CRLF line terminators' || fail "$text: $(file -b "$folder/$text")"
done
pass "the licences have Windows line ends"

# A running Tarvelo: the silent installer and uninstaller end with 2 and
# leave it be; the installer asks, in Russian, to close it.
wine "$folder/tarvelo.exe" >/dev/null 2>&1 & program_pid=$!
wait_for_window Tarvelo >/dev/null || fail "the installed program shows no window"
status=0
wine "$setup" /S || status=$?
[[ $status -eq 2 ]] || fail "the silent install beside the running program ended with $status, not 2"
cmp -s "$folder/tarvelo.exe" "$built" || fail "the silent install changed the running program"
wine "$setup" >/dev/null 2>&1 & setup_pid=$!
box=$(wait_for_window 'Установка Tarvelo') || fail "the installer asked nothing beside the running program"
question=$(wine "$probe" texts 'Установка Tarvelo' | tr -d '\r')
grep -qF 'Tarvelo запущен. Закройте его и нажмите «Повтор», чтобы продолжить, или «Отмена», чтобы прервать.' \
  <<<"$question" || fail "the installer asked: $question"
xdotool mousemove --window "$box" 20 20
sleep 0.3
xdotool key Escape
status=0
wait "$setup_pid" || status=$?
[[ $status -eq 2 ]] || fail "the cancelled installer ended with $status, not 2"
# In place (_?=), the uninstaller runs without a copy of itself, and is awaited.
status=0
wine "$folder/uninstall.exe" /S "_?=$(winepath -w "$folder")" || status=$?
[[ $status -eq 2 ]] || fail "the silent uninstall beside the running program ended with $status, not 2"
[[ -f $folder/tarvelo.exe ]] || fail "the silent uninstall removed the running program"
pass "a running Tarvelo is asked to be closed, and nothing is replaced or removed meanwhile"
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=

# A newer version over this one, into a folder of the user's choice: the
# folder is kept, and one entry names the newer version.
newer=$work/tarvelo-9.9.9-setup.exe
makensis -V1 -DVERSION=9.9.9 "-DSTAGE=$stage" "-DICON=$icon" "-DOUTFILE=$newer" "$script" >/dev/null ||
  fail "makensis could not build a newer installer"
wine "$folder/uninstall.exe" /S
for _ in $(seq 300); do [[ -d $folder ]] || break; sleep 0.1; done
wineserver --wait
wine "$setup" /S '/D=C:\Tools\Tarvelo' || fail "the install into a chosen folder failed"
wineserver --wait
wine "$newer" /S || fail "the newer version's install failed"
wineserver --wait
entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
grep -q 'DisplayVersion *REG_SZ *9.9.9' <<<"$entry" || fail "the entry is not the newer version's: $entry"
grep -qF 'InstallLocation    REG_SZ    C:\Tools\Tarvelo' <<<"$entry" ||
  fail "the newer version left the chosen folder: $entry"
[[ $(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' |
  grep -c 'Tarvelo') -eq 1 ]] || fail "more than one uninstall entry"
folder=$WINEPREFIX/drive_c/Tools/Tarvelo
[[ -f $folder/tarvelo.exe && ! -e $users/$(id -un)/AppData/Local/Programs/Tarvelo ]] ||
  fail "the newer version is not where the older one was"
pass "a newer version keeps the chosen folder and the one entry"

# Through its pages, as a person installs: Enter on the welcome, folder and
# finish pages, where "run Tarvelo" is ticked. The program then starts in
# Documents, where Start writes the report.
wine "$newer" >/dev/null 2>&1 & setup_pid=$!
# Each page is known by its default button.
for button in Далее Установить Готово; do
  installer=$(wait_for_window 'Установка Tarvelo *') || fail "no installer window"
  for _ in $(seq 300); do
    wine "$probe" texts 'Установка Tarvelo' 2>/dev/null | tr -d '&' | grep -q "^$button" && break
    sleep 0.2
  done
  xdotool mousemove --window "$installer" 200 200
  sleep 0.5
  xdotool key Return
done
wait "$setup_pid" || fail "the installer through its pages ended with $?"
window=$(wait_for_window Tarvelo) || fail "the finish page started no program"
xdotool mousemove --window "$window" 400 20
sleep 0.5
xdotool key Tab Tab Tab Tab Tab space
for _ in $(seq 100); do [[ -s $HOME/1.txt ]] && break; sleep 0.1; done
[[ -s $HOME/1.txt ]] || fail "no report in Documents ($(ls "$HOME"))"
wineserver -k
wineserver --wait
rm "$HOME/1.txt"
pass "the finish page starts Tarvelo in Documents, where its report lands"

# The uninstaller runs from a copy of itself, so its end is awaited here.
wine "$folder/uninstall.exe" /S || fail "the silent uninstall failed with $?"
for _ in $(seq 300); do [[ -d $folder ]] || break; sleep 0.1; done
wineserver --wait
[[ ! -d $folder ]] || fail "left after uninstalling: $(cd "$folder" && find .)"
wine reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry is left"
wine reg query 'HKCU\Software\Tarvelo' >/dev/null 2>&1 && fail "the program's key is left"
after=$(snapshot)
[[ $after == "$before" ]] || fail "left under the user's folder: $(diff <(echo "$before") <(echo "$after") | grep '^>')"
pass "the silent uninstall leaves the user's folder as it was"
echo "windows installer: $passed passed, 0 failed"
