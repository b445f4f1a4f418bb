#!/usr/bin/env bash
# Prints, run for run, the time of a whole-calendar run (report written and
# fsynced) beside dd writing as many bytes with conv=fsync into the same
# directory, and the peak memory of that run beside a default 28-day run.
# Then, where Xvfb and xdotool are at hand, the same run made from the
# real window, Start key to finished report, beside dd bs=1M count=250.
#   bench/compare-dd.sh BUILD_DIR [DIRECTORY] [ROUNDS]
set -euo pipefail
build=$(realpath "${1:?build directory, e.g. build/release}")
directory=$(realpath "${2:-.}")
rounds=${3:-3}
run_once=$build/bench/tarvelo_run_once
report=$directory/tarvelo-calendar

field() { awk -v k="$1" '$1 == k { print $2 }'; }
calc() { awk "BEGIN { print $1 }"; }

small=$("$run_once" 01.01.1980 01.02.2024 28.02.2024 "$report")
rm -f "$report.txt"
printf '%-6s %12s %12s %8s %12s\n' round run_s dd_s ratio peak_kib
for round in $(seq "$rounds"); do
  sync
  whole=$("$run_once" 01.01.1980 01.01.0001 31.12.9999 "$report")
  bytes=$(stat -c %s "$report.txt")
  rm -f "$report.txt"
  sync
  start=$(date +%s.%N)
  dd if=/dev/zero of="$report.dd" bs=1M count=$((bytes >> 20)) conv=fsync status=none
  dd if=/dev/zero of="$report.dd" bs=$((bytes & 0xFFFFF)) count=1 seek=$((bytes >> 20 << 20)) oflag=seek_bytes \
     conv=fsync,notrunc status=none
  dd_seconds=$(calc "$(date +%s.%N) - $start")
  [[ $(stat -c %s "$report.dd") -eq $bytes ]] || { echo "dd wrote the wrong size"; exit 1; }
  rm -f "$report.dd"
  run_seconds=$(field seconds <<<"$whole")
  printf '%-6s %12.3f %12.3f %8.2f %12s\n' "$round" "$run_seconds" "$dd_seconds" \
    "$(calc "$run_seconds / $dd_seconds")" "$(field peak_kib <<<"$whole")"
done
printf 'default 28-day run: %s s, peak %s KiB\n' "$(field seconds <<<"$small")" "$(field peak_kib <<<"$small")"

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  echo "from the window:"
  runtime=$(mktemp -d)
  XDG_RUNTIME_DIR=$runtime "$(dirname "$0")/../tools/with-x-server" \
    "$(dirname "$0")/window_vs_dd.py" "$build/window/tarvelo" "$directory" "$rounds"
  rm -rf "$runtime"
fi
