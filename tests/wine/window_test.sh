#!/usr/bin/env bash
# A Qt Test program of the window's, run under Wine on an X server of its own
# in a prefix of its own, with its arguments.
#   window_test.sh TEST_EXE [ARG...]
set -euo pipefail
if [[ -z ${TARVELO_WINE_TEST:-} ]]; then
  exec "$(dirname "$0")/../../tools/with-x-server" env TARVELO_WINE_TEST=1 bash "$0" "$@"
fi
source "$(dirname "$(realpath "$0")")/wine_session.sh"
exe=$(realpath "$1")
shift
work=$(mktemp -d)
use_wine_in "$work"
trap 'wineserver -k 2>/dev/null || true; cd / && rm -rf "$work"' EXIT
make_prefix || { echo "FAIL: wineboot could not make a prefix"; exit 1; }
cd "$work"
# Qt Test's log goes to a file: Wine's console does not pass it on.
status=0
wine "$exe" -o "$(winepath -w "$work/log.txt"),txt" "$@" || status=$?
cat "$work/log.txt"
exit "$status"
