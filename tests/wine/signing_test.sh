#!/usr/bin/env bash
# Authenticode: a build given a certificate and its key signs tarvelo.exe,
# the uninstaller and the installer (SHA-256), one given none signs nothing,
# and the signed tarvelo.exe without its signature is the unsigned one. The
# certificate is a throwaway self-signed one, trusted for the check alone.
#   signing_test.sh SIGNED_BUILD_DIR UNSIGNED_TARVELO_EXE
set -euo pipefail
if [[ -z ${TARVELO_WINE_TEST:-} ]]; then
  exec "$(dirname "$0")/../../tools/with-x-server" env TARVELO_WINE_TEST=1 bash "$0" "$@"
fi
source "$(dirname "$(realpath "$0")")/wine_session.sh"
top=$(realpath "$(dirname "$0")/../..")
build=$(realpath -m "$1")
unsigned=$(realpath "$2")
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work" "$build"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
passed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }

# Signed and verified by SHA-256 against the throwaway certificate.
signed_by_it() {
  local report
  report=$(osslsigncode verify -CAfile "$work/cert.pem" -in "$1" 2>&1) || { echo "$report"; return 1; }
  grep -q 'Message digest algorithm *: SHA256' <<<"$report" || { echo "$report"; return 1; }
}

osslsigncode verify -in "$unsigned" >/dev/null 2>&1 && fail "the build given no certificate signed tarvelo.exe"
pass "a build given no certificate signs nothing"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tarvelo test signing" \
  -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
WINDOWS_SIGN_CERT=$work/cert.pem WINDOWS_SIGN_KEY=$work/key.pem TARVELO_WINDOWS_BUILD=$build \
  TARVELO_WINDOWS_TARGET=windows_packages "$top/tools/build-windows" >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log"; fail "the signed build failed"; }
setup=$(find "$build" -maxdepth 1 -name 'tarvelo-*-setup.exe')
for file in "$build/tarvelo.exe" "$setup"; do
  signed_by_it "$file" || fail "$(basename "$file") is not signed"
done
# Rebuilt from the same sources, the program differs from the unsigned one
# by its signature alone, which osslsigncode takes away again.
osslsigncode remove-signature -in "$build/tarvelo.exe" -out "$work/stripped.exe" >/dev/null ||
  fail "osslsigncode could not remove the signature"
cmp "$work/stripped.exe" "$unsigned" || fail "the signed tarvelo.exe, its signature removed, is not the unsigned one"
pass "the signed tarvelo.exe is the unsigned one but for its signature"

# Wine, with a home of its own, only now: the build takes the cached Qt
# from the user's own.
use_wine_in "$work"
make_prefix || fail "wineboot could not make a prefix"
# The first program a fresh prefix runs has been seen to end with 1 once in
# many, at once and without a message, and then to run: it is given a second
# try, and says so.
code=0
wine "$setup" /S || code=$?
if ((code != 0)); then
  echo "the signed installer ended with $code at its first run in the prefix; once more:"
  wineserver --wait
  wine "$setup" /S || fail "the signed installer failed with $?"
fi
wineserver --wait
uninstaller=$(find "$WINEPREFIX/drive_c/users" -path '*/Programs/Tarvelo/uninstall.exe')
[[ -n $uninstaller ]] || fail "the signed installer installed no uninstaller"
signed_by_it "$uninstaller" || fail "uninstall.exe is not signed"
cmp -s "$build/tarvelo.exe" "$(dirname "$uninstaller")/tarvelo.exe" || fail "the installer holds another tarvelo.exe"
pass "tarvelo.exe, the installer and the uninstaller are signed with SHA-256"
echo "windows signing: $passed passed, 0 failed"
