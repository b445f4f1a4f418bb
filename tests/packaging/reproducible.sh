#!/usr/bin/env bash
# Builds the packages a second time, in another folder, three days later by
# the clock and under umask 077, and expects the very same .deb files as the
# first build in FIRST. diffoscope shows what differs where it is at hand.
#   reproducible.sh FIRST SECOND
set -euo pipefail
first=${1:?directory of the first build}
second=${2:?directory for the second build}
top=$(realpath "$(dirname "$0")/../..")

# libfaketime itself rather than its faketime wrapper, which needs POSIX
# semaphores (/dev/shm) that a chroot may lack.
libfaketime=$(dpkg -L libfaketime | grep -m1 '/libfaketime\.so\.1$')
(
  umask 077
  # The clock alone moves on: files keep their true times, which the build tools compare.
  export DEB_BUILD_OPTIONS=nocheck LD_PRELOAD=$libfaketime FAKETIME=+3d FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1
  "$top/tools/build-package" "$second" >/dev/null
)
debs=0
for deb in "$first"/*.deb; do
  other=$second/$(basename "$deb")
  [[ -f $other ]] || { echo "FAIL: the second build made no $(basename "$deb")"; exit 1; }
  if ! cmp -s "$deb" "$other"; then
    echo "FAIL: $(basename "$deb") differs between the two builds"
    command -v diffoscope >/dev/null && diffoscope --text - "$deb" "$other" | head -n 200
    exit 1
  fi
  echo "identical: $(basename "$deb") $(sha256sum <"$deb" | cut -c1-16)"
  debs=$((debs + 1))
done
[[ $debs -ge 2 ]] || { echo "FAIL: only $debs .deb files in $first"; exit 1; }
echo "reproducible: 1 passed, 0 failed"
