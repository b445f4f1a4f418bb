#!/usr/bin/env bash
# The built program in a real X server: a birth date typed straight after
# start and Start write the default month's report, a failed run shows the
# error box and the program lives on, and Escape ends it with exit code 0.
set -euo pipefail
if [[ -z ${TARVELO_E2E_DISPLAY:-} ]]; then
  exec "$(dirname "$0")/../../tools/with-x-server" env TARVELO_E2E_DISPLAY=1 bash "$0" "$@"
fi
program=$(realpath "$1")
tools=$(realpath "$(dirname "$0")/../../tools")
work=$(mktemp -d)
state=$(mktemp -d)
cd "$work"
# The program and the window manager keep what they write in a home of
# their own, beside the folder the reports go to: openbox its log under the
# cache folder, for one.
export XDG_RUNTIME_DIR=$state/runtime HOME=$state/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$HOME"
# The X server started above, whatever platform the caller's environment names.
export QT_QPA_PLATFORM=xcb

# Whatever this script started ends with it, however it ends.
pid=
wm=
finish() {
  for started in $pid $wm; do kill "$started" 2>/dev/null || true; done
  wait 2>/dev/null || true
  cd / && rm -rf "$work" "$state"
}
trap finish EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Waits up to 30 s for a window whose title is exactly $1 and prints its id:
# a sanitizer build on a small machine starts slowly.
wait_window() { "$tools/wait-for-window" "$1"; }

# Waits up to 30 s for the main window to have the keyboard focus: keys typed
# before it has it go nowhere.
wait_focus() {
  for _ in $(seq 300); do
    [[ $(xdotool getwindowfocus getwindowname 2>/dev/null) == Tarvelo ]] && return
    sleep 0.1
  done
  return 1
}

# A birth date typed straight after start, then a run of the default month,
# awaited for up to 30 s, as a sanitizer build on a busy machine is slow:
# 1.txt with 28 day lines under the header.
"$program" & pid=$!
wait_window Tarvelo >/dev/null || fail "no main window"
wait_focus || fail "the main window never got the keyboard focus"
xdotool type --delay 50 15061975
xdotool key Tab Tab Tab Tab Tab space
for _ in $(seq 300); do [[ -s 1.txt ]] && break; sleep 0.1; done
[[ -s 1.txt ]] || fail "no report"
lines=$(grep -c $'\r$' 1.txt)
[[ $lines -eq 36 ]] || fail "1.txt has $lines lines, not 36"
[[ $(tail -c 2 1.txt | od -An -c | tr -d ' ') == '\r\n' ]] || fail "1.txt does not end in CR LF"
grep -q ": 15.06.1975  " 1.txt || fail "the typed birth date is not in the report: $(sed -n 3p 1.txt)"

# Escape on the Start button ends the program at once, with exit code 0.
xdotool key Escape
wait "$pid" && code=0 || code=$?
pid=
[[ $code -eq 0 ]] || fail "Escape ended the program with $code"

# Past the file-size limit the run fails with a message and nothing is left behind.
rm 1.txt
prlimit --fsize=1000 "$program" & pid=$!
wait_window Tarvelo >/dev/null || fail "no main window under the file-size limit"
wait_focus || fail "the main window never got the keyboard focus under the file-size limit"
xdotool key Tab Tab Tab Tab Tab space
box=$(wait_window tarvelo) || fail "no error box"
kill -0 "$pid" || fail "the program died"
[[ -z $(ls -A) ]] || fail "files left: $(ls -A)"
xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key Return
sleep 0.3
kill -0 "$pid" || fail "the program died after the error box"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=

# Under a window manager the frame and the client area make 870 x 640 together.
openbox >/dev/null 2>&1 & wm=$!
# A window manager announces itself on the root window once it manages windows.
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "no window manager within 30 s"
"$program" & pid=$!
wait_window Tarvelo >/dev/null || fail "no main window under a window manager"
outer=
for _ in $(seq 300); do
  for id in $(xdotool search --name '^Tarvelo$'); do
    extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
    [[ -n $extents ]] || continue
    IFS=, read -r left right top bottom <<<"$extents"
    eval "$(xdotool getwindowgeometry --shell "$id")"
    outer="$((WIDTH + left + right))x$((HEIGHT + top + bottom))"
  done
  [[ $outer == 870x640 ]] && break
  sleep 0.1
done
echo "outer size under a window manager: $outer"
[[ $outer == 870x640 ]] || fail "outer size under a window manager: $outer"
echo "end-to-end: 1 passed, 0 failed"
