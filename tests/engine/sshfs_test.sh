#!/usr/bin/env bash
# A report on sshfs, whose SFTP shows neither the report's other names, its
# access list nor its extended attributes: the run rewrites it in place, so
# that the server keeps all of them. sshfs talks to a local SFTP server
# through its standard input and output, with no network and no login.
#   tests/engine/sshfs_test.sh RUN_ONCE
set -euo pipefail
run_once=$(realpath "$1")
skip() {
  echo "skipped: $*"
  exit 77
}
sftp_server=/usr/lib/openssh/sftp-server
command -v sshfs >/dev/null || skip "no sshfs (package sshfs)"
[[ -x $sftp_server ]] || skip "no SFTP server (package openssh-sftp-server)"
[[ -e /dev/fuse ]] || skip "no /dev/fuse"

dir=$(mktemp -d)
cleanup() {
  fusermount3 -u "$dir/mnt" 2>/dev/null || fusermount -u "$dir/mnt" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir "$dir/server" "$dir/mnt" "$dir/plain"
printf '#!/bin/sh\nexec %s\n' "$sftp_server" >"$dir/sftp"
chmod +x "$dir/sftp"

# The earlier report, on the server: a second name, an access list and a
# user attribute.
printf 'an earlier report\r\n' >"$dir/server/r.txt"
ln "$dir/server/r.txt" "$dir/server/other.txt"
setfacl -m "u:nobody:r" "$dir/server/r.txt" 2>/dev/null || skip "no access lists in $dir"
setfattr -n user.tag -v kept "$dir/server/r.txt" 2>/dev/null || skip "no user attributes in $dir"
sshfs -o ssh_command="$dir/sftp" "localhost:$dir/server" "$dir/mnt" 2>"$dir/sshfs.log" ||
  skip "sshfs does not mount here: $(cat "$dir/sshfs.log")"

# The same run in a plain folder gives the report expected.
for folder in plain mnt; do
  (cd "$dir/$folder" && "$run_once" 01.01.1980 01.01.2024 28.01.2024 r >/dev/null)
done
fusermount3 -u "$dir/mnt" 2>/dev/null || fusermount -u "$dir/mnt"

status=0
fail() {
  echo "FAILED: $*"
  status=1
}
cmp -s "$dir/server/r.txt" "$dir/plain/r.txt" || fail "r.txt is not the new report"
cmp -s "$dir/server/r.txt" "$dir/server/other.txt" || fail "the second name other.txt lost the report"
getfacl -p "$dir/server/r.txt" 2>/dev/null | grep -qx 'user:nobody:r--' || fail "the access list is gone"
[[ $(getfattr --only-values -n user.tag "$dir/server/r.txt" 2>/dev/null) == kept ]] ||
  fail "the user attribute is gone"
[[ $(stat -c %a "$dir/server/r.txt") == 644 ]] || fail "permissions $(stat -c %a "$dir/server/r.txt")"
[[ $(ls -A "$dir/server") == $'other.txt\nr.txt' ]] || fail "beside the report: $(ls -A "$dir/server")"
((status == 0)) && echo "passed: the report on sshfs rewritten in place, its names, access list and attributes kept"
exit "$status"
