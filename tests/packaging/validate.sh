#!/usr/bin/env bash
# Installs the build into a scratch root and checks the desktop entry and the
# AppStream metadata with their validators: no error, no warning.
set -euo pipefail
build=${1:?build directory}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

for file in usr/bin/tarvelo usr/share/icons/hicolor/scalable/apps/org.tarvelo.Tarvelo.svg \
            usr/share/icons/hicolor/48x48/apps/org.tarvelo.Tarvelo.png \
            usr/share/icons/hicolor/256x256/apps/org.tarvelo.Tarvelo.png \
            usr/share/man/man1/tarvelo.1.gz usr/share/man/ru/man1/tarvelo.1.gz \
            usr/share/doc/tarvelo/copyright usr/share/doc/tarvelo/changelog.gz; do
  [[ -s $root/$file ]] || { echo "not installed: /$file"; exit 1; }
done

desktop=$root/usr/share/applications/org.tarvelo.Tarvelo.desktop
output=$(desktop-file-validate "$desktop" 2>&1) || { echo "$output"; exit 1; }
[[ -z $output ]] || { echo "$output"; exit 1; }

metainfo=$root/usr/share/metainfo/org.tarvelo.Tarvelo.metainfo.xml
output=$(appstreamcli validate --no-net "$metainfo" 2>&1) || { echo "$output"; exit 1; }
if grep -qE '^(E|W):' <<<"$output"; then echo "$output"; exit 1; fi
echo "$output"
