# Sourced by the Wine tests.

# Runs Wine from now on in the Wine environment of a folder (use_wine_in DIR).
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-env"

# make_prefix makes the prefix WINEPREFIX names,
# saying what Wine said where it fails, and tries a fresh prefix once more:
# the first start of a prefix has been seen to fail once in many, quickly
# and without a message.
make_prefix() {
  local attempt
  for attempt in 1 2; do
    if WINEDEBUG=err+all wineboot --init >"$WINEPREFIX.log" 2>&1; then
      wineserver --wait
      rm -f "$WINEPREFIX.log"
      give_dialog_font
      return 0
    fi
    echo "wineboot failed (attempt $attempt) with:" >&2
    tail -n 20 "$WINEPREFIX.log" >&2
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$WINEPREFIX.log" "$WINEPREFIX.server"
    name_wine_server_folder
  done
  return 1
}

# Windows maps the dialog font names to faces it has ("MS Shell Dlg" to
# Microsoft Sans Serif, "MS Shell Dlg 2" to Tahoma) and has Tahoma and
# Segoe UI, the faces Wine 10 and Qt 6.8 name for messages; Wine maps the
# dialog names to its own Tahoma, which only the fonts-wine package brings,
# so message boxes fall back to whatever face fontconfig offers, a serif one
# where URW's fonts are installed. The prefix maps them all to the machine's
# metric-compatible sans, as the window's own fonts are.
give_dialog_font() {
  local name
  for name in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Segoe UI"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$name" \
      /d "Liberation Sans" /f >/dev/null 2>&1
  done
  wineserver --wait
}

# Waits up to 60 s for a visible window whose whole name matches the regular
# expression $1 and prints its X id.
wait_for_window() { "$(dirname "${BASH_SOURCE[0]}")/../../tools/wait-for-window" --visible --timeout 60 "$1"; }
