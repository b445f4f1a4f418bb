#!/usr/bin/env bash
# Runs screen_reader_test.py in an X server and a D-Bus session of its own.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/screen_reader_test.py" "$1"
