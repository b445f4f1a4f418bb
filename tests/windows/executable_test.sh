#!/usr/bin/env bash
# tarvelo.exe as Windows sees it before running it: a stripped GUI program
# with the icon, version information and manifest, and Qt's Russian texts
# inside, since a static program has no translations folder.
#   executable_test.sh TARVELO_EXE VERSION
set -euo pipefail
exe=$1
version=$2
fail() { echo "FAIL: $*"; exit 1; }
passed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }

file "$exe" | grep -q 'PE32+ executable (GUI) x86-64' || fail "not a 64-bit GUI program: $(file "$exe")"
x86_64-w64-mingw32-nm "$exe" 2>&1 | grep -q 'no symbols' || fail "not stripped"
pass "a stripped 64-bit GUI program"

resources=$(wrestool -l "$exe")
for type in group_icon version; do
  grep -q "type=$type" <<<"$resources" || fail "no $type resource"
done
grep -q -- '--type=24 ' <<<"$resources" || fail "no manifest"
strings_of() { wrestool -x --raw --type="$1" "$exe"; }
# Each text of the version information: its name, padding, then its value.
strings_of 16 | python3 -c '
import re, sys
texts = sys.stdin.buffer.read().decode("utf-16-le", "replace")
for entry in sys.argv[1:]:
    name, value = entry.split("=", 1)
    if not re.search(re.escape(name) + "\0+" + re.escape(value) + "\0", texts):
        sys.exit("version information lacks " + entry)' \
  "ProductName=Tarvelo" "FileVersion=$version" "ProductVersion=$version" \
  "LegalCopyright=© 2026 The Tarvelo developers, MIT License" "FileDescription=Tarvelo: биоритмы человека" ||
  fail "the version information is not as built"
manifest=$(strings_of 24)
grep -q '<dpiAwareness[^>]*>PerMonitorV2<' <<<"$manifest" || fail "the manifest asks for no per-monitor DPI awareness"
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest" ||
  fail "the manifest asks for no common controls 6"
pass "the icon, version $version and the manifest"

python3 - "$exe" <<'PY' || fail "Qt's Russian texts are not built in"
import sys
sys.exit(0 if "Выделить всё".encode("utf-16-be") in open(sys.argv[1], "rb").read() else 1)
PY
pass "Qt's Russian texts built in"
echo "windows executable: $passed passed, 0 failed"
