#!/usr/bin/env bash
# lintian on the built source and binary packages (the .changes), every tag
# shown: no error, no warning, no hardening tag, and no other tag unless it is
# explained below.
set -euo pipefail
package_dir=${1:?directory of the built packages}
changes=$(ls "$package_dir"/tarvelo_*.changes | head -1)

# Info tags that may remain, each with why. None remains today.
explained=()

# lintian's own temporary files go with the folder it is given.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
output=$(TMPDIR=$scratch lintian -I -E --pedantic "$changes" 2>&1 | grep -v 'running with root privileges' || true)
echo "lintian -I -E --pedantic $(basename "$changes"):"
echo "${output:-(no tags)}"
while read -r line; do
  [[ -z $line ]] && continue
  tag=$(awk '{print $3}' <<<"$line")
  case $line in
    E:* | W:*) echo "FAIL: $line"; exit 1 ;;
  esac
  [[ $tag == hardening-* ]] && { echo "FAIL: hardening tag $tag"; exit 1; }
  [[ " ${explained[*]} " == *" $tag "* ]] || { echo "FAIL: unexplained tag $tag"; exit 1; }
done <<<"$output"
echo "lintian: 1 passed, 0 failed"
