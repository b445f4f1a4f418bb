#!/usr/bin/env bash
# The window's outer rectangle under Wine, as Windows itself reports it
# (GetWindowRect, and DWM's frame bounds where DWM knows them), at 96, 144
# and 192 dots per inch on a screen of the given size: 870 x 640 at 192,114
# where the screen has room, and the whole frame on the screen where it has
# not, no pixel past an edge.
#   frame_test.sh TARVELO_EXE WINDOW_PROBE_EXE WIDTHxHEIGHT
set -euo pipefail
if [[ -z ${TARVELO_WINE_TEST:-} ]]; then
  exec "$(dirname "$0")/../../tools/with-x-server" --screen "${3:?screen size}x24" env TARVELO_WINE_TEST=1 \
    bash "$0" "$@"
fi
source "$(dirname "$(realpath "$0")")/wine_session.sh"
exe=$(realpath "$1")
probe=$(realpath "$2")
work=$(mktemp -d)
use_wine_in "$work"
trap 'wineserver -k 2>/dev/null || true; cd / && rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
passed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
make_prefix || fail "wineboot could not make a prefix"
cd "$work"

# The visible outer rectangle and the work area, as "L T R B" each.
outer() {
  local report
  report=$(wine "$probe" geometry Tarvelo | tr -d '\r') || return 1
  if grep -q '^frame [0-9-]' <<<"$report"; then
    sed -n 's/^frame //p' <<<"$report"
  else
    sed -n 's/^window //p' <<<"$report"
  fi
}
work_area() { wine "$probe" geometry Tarvelo | tr -d '\r' | sed -n 's/^work //p'; }

for dpi in 96 144 192; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wineserver --wait
  wine "$exe" >/dev/null 2>&1 &
  wait_for_window Tarvelo >/dev/null || fail "no window at $dpi dpi"
  read -r wl wt wr wb < <(work_area)
  # The size the window asks for, in physical pixels, bounded by the room.
  want_width=$(( 870 * dpi / 96 < wr - wl ? 870 * dpi / 96 : wr - wl ))
  want_height=$(( 640 * dpi / 96 < wb - wt ? 640 * dpi / 96 : wb - wt ))
  # The window is placed once it is shown: the last word is awaited.
  seen=
  for _ in $(seq 50); do
    read -r l t r b < <(outer)
    seen="$l $t $r $b"
    if [[ $dpi -eq 96 ]]; then
      [[ $seen == "192 114 1062 754" ]] && break
    elif ((l >= wl && t >= wt && r <= wr && b <= wb && r - l == want_width && b - t == want_height)); then
      break
    fi
    sleep 0.2
  done
  if [[ $dpi -eq 96 ]]; then
    [[ $seen == "192 114 1062 754" ]] || fail "at 96 dpi the outer rectangle is $seen, not 192 114 1062 754"
    pass "at 96 dpi the outer rectangle is 870 x 640 at 192,114"
  else
    ((l >= wl && t >= wt && r <= wr && b <= wb)) || fail "at $dpi dpi the frame $seen leaves the work area $wl $wt $wr $wb"
    ((r - l == want_width && b - t == want_height)) ||
      fail "at $dpi dpi the frame $seen is not $want_width x $want_height"
    pass "at $dpi dpi the whole frame, $want_width x $want_height, is on the screen"
  fi
  wineserver -k
  wineserver --wait
done
echo "windows frame on $3: $passed passed, 0 failed"
