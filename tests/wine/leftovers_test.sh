#!/usr/bin/env bash
# The Windows tests leave nothing of Wine's in the temporary folder: the
# folders Wine's server keeps (Debian's wine-XXXXXX, Wine's own
# .wine-UID/server-*).
#   leftovers_test.sh before STATE   lists what is there before the tests
#   leftovers_test.sh after STATE    fails on anything new
set -euo pipefail
mode=${1:?before or after}
state=${2:?state file}
tmp=${TMPDIR:-/tmp}
list() { find "$tmp" -maxdepth 2 \( -name 'wine-*' -o -path "$tmp/.wine-*/server-*" \) -print 2>/dev/null | sort; }
case $mode in
  before) list >"$state" ;;
  after)
    new=$(comm -13 "$state" <(list))
    if [[ -n $new ]]; then
      echo "the Windows tests left Wine's folders behind:"
      echo "$new"
      exit 1
    fi
    echo "leftovers: 1 passed, 0 failed"
    ;;
  *) echo "usage: $0 before|after STATE" >&2; exit 2 ;;
esac
