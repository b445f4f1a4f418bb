#!/usr/bin/env bash
# The Windows program under Wine, on an X server of its own: the default run
# and a typed whole calendar give the very bytes the Linux build writes, the
# error boxes read as the error table does on Windows, a failed or killed run
# leaves nothing behind, and Escape ends the program with exit code 0.
#   program_test.sh TARVELO_EXE LINUX_RUN_ONCE
set -euo pipefail
if [[ -z ${TARVELO_WINE_TEST:-} ]]; then
  # A mount namespace of its own, for the small disk; as root, or as root in
  # a user namespace of its own. Without either the full-disk case is left out.
  if [[ $(id -u) -eq 0 ]] && unshare --mount --propagation private true 2>/dev/null; then
    namespace=(unshare --mount --propagation private)
  elif unshare --map-root-user --mount true 2>/dev/null; then
    namespace=(unshare --map-root-user --mount)
  else
    namespace=(env TARVELO_NO_DISK=1)
  fi
  exec "${namespace[@]}" "$(dirname "$0")/../../tools/with-x-server" env TARVELO_WINE_TEST=1 bash "$0" "$@"
fi
source "$(dirname "$(realpath "$0")")/wine_session.sh"
exe=$(realpath "$1")
reference=$(realpath "$2")
work=$(mktemp -d)
use_wine_in "$work"
mkdir "$work/run"
cd "$work/run"

pid=
finish() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  wait 2>/dev/null || true
  mountpoint -q "$work/disk" 2>/dev/null && umount "$work/disk"
  cd / && rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }
passed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }

# Waits up to $2 seconds for $1 to succeed.
wait_for() {
  local tries=$(($2 * 10))
  for _ in $(seq "$tries"); do eval "$1" && return; sleep 0.1; done
  return 1
}

# The first start makes the prefix, which takes a while.
make_prefix || fail "wineboot could not make a prefix"
wineserver --wait
# Start is reached with five Tabs from the birth date, where typing starts.
start() {
  wine "$exe" >"$work/wine.log" 2>&1 & pid=$!
  wait_for 'xdotool search --onlyvisible --name "^Tarvelo\$" >/dev/null 2>&1' 60 || fail "no main window"
  # Without a window manager Wine leaves the X focus to the pointer: keys go
  # to the window under it, so it rests on the window's heading.
  xdotool search --onlyvisible --name '^Tarvelo$' mousemove --window %1 400 20 || fail "the main window went"
  sleep 0.5
}
to_start() { xdotool key Tab Tab Tab Tab Tab; }

# The message box's title, text and button, as Ctrl+C copies them on Windows.
box_text() {
  printf 'none' | xclip -selection clipboard
  wait_for 'xdotool key ctrl+c; xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null | grep -q "^tarvelo"' 20 ||
    fail "no error box"
  xclip -o -selection clipboard -t UTF8_STRING | tr -d '\r' | sed 's/[[:space:]]*$//' | grep -v -e '^---' -e '^$' |
    paste -sd '|'
}

start
month=$(date +%m.%Y)
to_start
xdotool key space
wait_for '[[ -s 1.txt ]]' 30 || fail "no report from the default run"
"$reference" 01.01.1980 "01.$month" "28.$month" "$work/linux" >/dev/null
cmp 1.txt "$work/linux.txt" || fail "the default run's report differs from the Linux build's"
pass "the default run writes the Linux build's bytes"

# Typed dates, the whole calendar, into a file name typed too.
xdotool key Tab
xdotool type --delay 30 01011980
xdotool key Tab
xdotool type --delay 30 01010001
xdotool key Tab
xdotool type --delay 30 31129999
xdotool key Tab
xdotool type --delay 30 whole
xdotool key Tab Tab space
wait_for '[[ -s whole.txt ]]' 120 || fail "no report of the whole calendar"
"$reference" 01.01.1980 01.01.0001 31.12.9999 "$work/linux-whole" >/dev/null
windows_sum=$(sha256sum <whole.txt)
linux_sum=$(sha256sum <"$work/linux-whole.txt")
[[ $windows_sum == "$linux_sum" ]] || fail "the whole calendar differs from the Linux build's"
pass "the typed whole calendar has the Linux build's sha256 ${linux_sum%% *}"
rm whole.txt "$work/linux-whole.txt"

# Each failure shows its box, leaves nothing behind and the program usable.
touch locked.txt
chmod a-w locked.txt
cases=('missing\x|Invalid filename.' 'locked|File access denied.' 'a?b|I/O error 123.')
if [[ -z ${TARVELO_NO_DISK:-} ]]; then
  mkdir "$work/disk"
  mount -t tmpfs -o size=256k tarvelo-test "$work/disk"
  ln -s "$work/disk" "$WINEPREFIX/dosdevices/t:"
  cases+=('t:\full|I/O error 112.')
else
  echo "left out: the full disk (no mount namespace here)"
fi
for row in "${cases[@]}"; do
  typed=${row%%|*}
  message=${row#*|}
  xdotool key Tab Tab Tab Tab
  xdotool type --delay 30 "$typed"
  xdotool key Tab Tab space
  shown=$(box_text)
  [[ $shown == "tarvelo|$message|OK" ]] || fail "typed $typed, the box reads: $shown"
  xdotool key Return
  sleep 0.3
  kill -0 "$pid" || fail "the program died after the box for $typed"
  left=$(
    ls -A
    if [[ -d $work/disk ]]; then ls -A "$work/disk"; fi
  )
  [[ $left == $'1.txt\nlocked.txt' ]] || fail "typed $typed, files left: $left"
  pass "typed $typed: \"$message\""
done

# Escape on Start ends the program at once, with exit code 0.
xdotool key Escape
wait "$pid" && code=0 || code=$?
pid=
[[ $code -eq 0 ]] || fail "Escape ended the program with $code"
pass "Escape ends the program with exit code 0"

# A run killed while it writes leaves the earlier report as it was, and
# nothing beside it: the new one goes with its handle.
printf 'an earlier report\r\n' >kill.txt
start
xdotool key Tab
xdotool type --delay 30 01010001
xdotool key Tab
xdotool type --delay 30 31129999
xdotool key Tab
xdotool type --delay 30 kill
xdotool key Tab Tab space
wait_for 'ls -A | grep -q "^\.kill\.txt\."' 60 || fail "no new report being written"
wineserver -k
wait "$pid" 2>/dev/null || true
pid=
[[ $(cat kill.txt) == $'an earlier report\r' ]] || fail "a killed run changed the earlier report"
left=$(ls -A)
[[ $left == $'1.txt\nkill.txt\nlocked.txt' ]] || fail "a killed run left: $left"
pass "a killed run leaves the earlier report and nothing beside it"
echo "windows program: $passed passed, 0 failed"
