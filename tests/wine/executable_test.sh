#!/usr/bin/env bash
# tarvelo.exe as Windows sees it before running it: a stripped GUI program
# with the icon (its 256-pixel image PNG-compressed), version information and
# manifest, and Qt's Russian texts inside, since a static program has no
# translations folder; and the files people download beside it: the zip's
# texts with Windows line ends, and SHA256SUMS that match both files.
#   executable_test.sh TARVELO_EXE VERSION ZIP SETUP_EXE SHA256SUMS
set -euo pipefail
exe=$1
version=$2
zip=$3
setup=$4
sums=$5
fail() { echo "FAIL: $*"; exit 1; }
passed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }

# file 5.44 says "PE32+ executable (GUI) x86-64", 5.46 "PE32+ executable for
# MS Windows 5.02 (GUI), x86-64".
file "$exe" | grep -qE 'PE32\+ executable .*\(GUI\),? x86-64' || fail "not a 64-bit GUI program: $(file "$exe")"
x86_64-w64-mingw32-nm "$exe" 2>&1 | grep -q 'no symbols' || fail "not stripped"
pass "a stripped 64-bit GUI program"

# At start Windows loads what the import table names, looking for each DLL
# that is not one of its known DLLs in the program's own folder first: the
# table names known DLLs and API sets alone (the rest are delay-loaded).
known="advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt normaliz
  nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32 ws2_32"
imported=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: \(.*\)\.dll$/\1/Ip' | tr 'A-Z' 'a-z')
[[ -n $imported ]] || fail "no import table read"
for dll in $imported; do
  [[ $dll == api-ms-win-* || " $(echo $known) " == *" $dll "* ]] || fail "imports $dll.dll at start, which is not a known DLL"
done
pass "imports at start only known DLLs and API sets: $(echo $imported)"

# The delay-load helper writes each function's address into the import
# section at the first call: a read-only one ends the program there.
x86_64-w64-mingw32-objdump -h "$exe" | grep -A1 ' \.idata ' | grep -q READONLY &&
  fail "the import section is read-only, which the delay-loaded DLLs' first calls write to"
pass "the import section is writable"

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

# The icon's images by size: the 256-pixel one as PNG, as Windows' own are.
for name in $(wrestool -l --type=3 "$exe" | sed -n 's/.*--name=\([0-9]*\).*/\1/p'); do
  wrestool -x --raw --type=3 --name="$name" "$exe" | head -c 24 | od -An -tx1 | tr -d ' \n'
  echo
done | grep -q '^89504e470d0a1a0a0000000d4948445200000100' || fail "the icon has no 256-pixel PNG image"
pass "the 256-pixel icon image is PNG"

python3 - "$exe" <<'PY' || fail "Qt's Russian texts are not built in"
import sys
sys.exit(0 if "Выделить всё".encode("utf-16-be") in open(sys.argv[1], "rb").read() else 1)
PY
pass "Qt's Russian texts built in"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$unpacked"
texts=0
while IFS= read -r -d '' text; do
  # Each line ends in CR LF, the last one too (file(1) is no judge: 5.46
  # takes a licence beginning "X11" for an archive).
  python3 - "$text" <<'PY' || fail "${text#"$unpacked"/} has a line that does not end in CR LF"
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n") else 1)
PY
  texts=$((texts + 1))
done < <(find "$unpacked" -type f ! -name '*.exe' -print0)
[[ $texts -gt 0 ]] || fail "no texts in the zip"
pass "the zip's $texts texts have Windows line ends"

[[ $(dirname "$(realpath "$zip")") == "$(dirname "$(realpath "$sums")")" ]] || fail "SHA256SUMS is not beside the zip"
(cd "$(dirname "$sums")" && sha256sum --quiet -c "$(basename "$sums")") ||
  fail "SHA256SUMS does not match the files"
grep -q " $(basename "$zip")\$" "$sums" && grep -q " $(basename "$setup")\$" "$sums" ||
  fail "SHA256SUMS names $(cut -d' ' -f3 "$sums" | tr '\n' ' ')"
pass "SHA256SUMS matches the zip and the installer"
echo "windows executable: $passed passed, 0 failed"
