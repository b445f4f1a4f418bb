# Sourced by the Wine tests.

# Runs Wine from now on in a prefix and a temporary folder inside the folder
# $1, quietly: Wine keeps its server's socket in TMPDIR, and names files in
# the locale's character set.
use_wine_in() {
  export WINEPREFIX=$1/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= TMPDIR=$1/tmp LC_ALL=C.UTF-8
  mkdir -p "$TMPDIR"
}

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
      return 0
    fi
    echo "wineboot failed (attempt $attempt) with:" >&2
    tail -n 20 "$WINEPREFIX.log" >&2
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$WINEPREFIX.log"
  done
  return 1
}
