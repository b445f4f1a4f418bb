#!/usr/bin/env bash
# Runs screen_reader_test.py on an X server and in a D-Bus session of its own.
set -euo pipefail
here=$(dirname "$0")
exec "$here/../../tools/with-x-server" dbus-run-session -- /usr/bin/python3 "$here/screen_reader_test.py" "$1"
