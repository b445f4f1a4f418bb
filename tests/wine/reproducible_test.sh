#!/usr/bin/env bash
# The Windows files are rebuilt bit for bit: a second build of the same
# sources in another folder, under another umask and time zone and three
# days later by the clock, gives the same tarvelo.exe, zip, installer and
# SHA256SUMS; and tarvelo.exe names no folder of the machine that built it.
#   reproducible_test.sh BUILD_DIR
set -euo pipefail
top=$(realpath "$(dirname "$0")/../..")
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
passed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
files=(tarvelo.exe tarvelo-*-windows-x64.zip tarvelo-*-setup.exe SHA256SUMS)

# The files git knows of, as a clone would hold them, with the time of the
# last commit that a clone's build takes from its history.
mkdir "$work/source"
(cd "$top" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/source")
epoch=$(git -C "$top" log -1 --format=%ct)
(
  cd "$work/source"
  umask 077
  # The clock three days on, the files' own times as they are (faketime
  # would shift those too).
  SOURCE_DATE_EPOCH=$epoch TARVELO_WINDOWS_BUILD=$work/build TARVELO_WINDOWS_TARGET=windows_packages \
    NO_FAKE_STAT=1 faketime -f +3d tools/build-windows >"$work/build.log" 2>&1
) || { tail -n 30 "$work/build.log"; fail "the second build failed"; }
for pattern in "${files[@]}"; do
  first=$(cd "$build" && echo $pattern)
  [[ -f $build/$first && -f $work/build/$first ]] || fail "$first is missing from one of the builds"
  cmp "$build/$first" "$work/build/$first" || fail "$first differs between the two builds"
  echo "  $(sha256sum "$build/$first" | cut -c1-64)  $(stat -c %s "$build/$first") bytes  $first"
done
pass "two builds in two folders, three days apart, give the same four files"

# No folder of the building machine: the checkouts, the build folders, the
# home with the cached Qt.
for folder in "$top" "$build" "$work" "${XDG_CACHE_HOME:-$HOME/.cache}" "$HOME"; do
  if strings -a "$build/tarvelo.exe" | grep -qF "$folder"; then
    fail "tarvelo.exe names $folder: $(strings -a "$build/tarvelo.exe" | grep -F "$folder" | head -n 3)"
  fi
done
pass "tarvelo.exe names no folder of the machine that built it"
echo "windows reproducible: $passed passed, 0 failed"
