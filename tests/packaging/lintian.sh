#!/usr/bin/env bash
# lintian on the built source and binary packages (the .changes), every tag
# shown: no error, no warning, no hardening tag, and no other tag unless it is
# explained below.
set -euo pipefail
package_dir=${1:?directory of the built packages}
changes=$(ls "$package_dir"/tarvelo_*.changes | head -1)

# Info tags that may remain, each with why.
# - out-of-date-standards-version: Debian 13's lintian knows 4.7.2, and Debian
#   12's warns of that as newer-standards-version; 4.6.2 is current on 12.
explained=(out-of-date-standards-version)

# lintian's own temporary files go with the folder it is given.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
output=$(TMPDIR=$scratch lintian -I -E --pedantic "$changes" 2>&1 | grep -v 'running with root privileges' || true)
echo "lintian -I -E --pedantic $(basename "$changes"):"
echo "${output:-(no tags)}"
while read -r line; do
  [[ -z $line ]] && continue
  # "I: tarvelo: TAG …" for a binary package, "I: tarvelo source: TAG …" for
  # the source package.
  tag=$(sed -E 's/^[A-Z]: [^ :]+( source)?: ([^ ]+).*/\2/' <<<"$line")
  case $line in
    E:* | W:*) echo "FAIL: $line"; exit 1 ;;
  esac
  [[ $tag == hardening-* ]] && { echo "FAIL: hardening tag $tag"; exit 1; }
  [[ " ${explained[*]} " == *" $tag "* ]] || { echo "FAIL: unexplained tag $tag"; exit 1; }
done <<<"$output"
echo "lintian: 1 passed, 0 failed"
