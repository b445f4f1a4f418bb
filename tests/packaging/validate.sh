#!/usr/bin/env bash
# Installs the build into a scratch root and checks the desktop entry and the
# AppStream metadata with their validators: no error, no warning.
set -euo pipefail
build=${1:?build directory}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

icons=usr/share/icons/hicolor
for file in usr/bin/tarvelo $icons/scalable/apps/org.tarvelo.Tarvelo.svg \
            usr/share/man/man1/tarvelo.1.gz usr/share/man/ru/man1/tarvelo.1.gz; do
  [[ -s $root/$file ]] || { echo "not installed: /$file"; exit 1; }
done
# Every size a desktop looks for, rendered at that size.
for size in 16 22 24 32 48 64 128 256; do
  png=$root/$icons/${size}x$size/apps/org.tarvelo.Tarvelo.png
  [[ $(file -b "$png") == "PNG image data, $size x $size,"* ]] || { echo "icon $size: $(file -b "$png")"; exit 1; }
done
# The changelog and the copyright are the Debian package's own (debian/).
for file in usr/share/doc/tarvelo/changelog.gz usr/share/doc/tarvelo/copyright; do
  [[ ! -e $root/$file ]] || { echo "installed by the project, not by the package: /$file"; exit 1; }
done

desktop=$root/usr/share/applications/org.tarvelo.Tarvelo.desktop
output=$(desktop-file-validate "$desktop" 2>&1) || { echo "$output"; exit 1; }
[[ -z $output ]] || { echo "$output"; exit 1; }

metainfo=$root/usr/share/metainfo/org.tarvelo.Tarvelo.metainfo.xml
output=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || { echo "$output"; exit 1; }
if grep -qE '^(E|W):' <<<"$output"; then echo "$output"; exit 1; fi
echo "$output"
# appstream-util is gone from Debian after 13; appstreamcli above is the
# validator that stays.
if command -v appstream-util >/dev/null; then
  output=$(appstream-util validate --nonet "$metainfo" 2>&1) || { echo "$output"; exit 1; }
  echo "$output"
else
  echo "appstream-util: not installed (Debian after 13 has none), appstreamcli alone"
fi
