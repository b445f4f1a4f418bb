#!/usr/bin/env bash
# The installer under Wine: a silent install for the user alone puts the
# program, its Start-menu shortcut and its entry among the installed
# programs in place, and the silent uninstall takes all of it away again.
#   installer_test.sh SETUP_EXE TARVELO_EXE
set -euo pipefail
if [[ -z ${TARVELO_WINE_TEST:-} ]]; then
  exec "$(dirname "$0")/../../tools/with-x-server" env TARVELO_WINE_TEST=1 bash "$0" "$@"
fi
source "$(dirname "$(realpath "$0")")/wine_session.sh"
setup=$(realpath "$1")
built=$(realpath "$2")
work=$(mktemp -d)
use_wine_in "$work"
finish() {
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
