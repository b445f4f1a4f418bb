#!/usr/bin/env bash
# Installs the built Debian package with apt, starts the program the way its
# menu entry does under Xvfb, sees its window, and removes the package again.
set -euo pipefail
if [[ -z ${TARVELO_INSTALL_DISPLAY:-} ]]; then
  exec "$(dirname "$0")/../../tools/with-x-server" env TARVELO_INSTALL_DISPLAY=1 bash "$0" "$@"
fi
package_dir=${1:?directory of the built package}
deb=$(ls "$package_dir"/tarvelo_*.deb | head -1)
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo -n)

depends=$(dpkg-deb --field "$deb" Depends)
for needed in libqt6widgets6 fonts-liberation qt6-translations-l10n; do
  grep -q "$needed" <<<"$depends" || { echo "the package does not depend on $needed: $depends"; exit 1; }
done

remove() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tarvelo >/dev/null 2>&1 || true; }
trap remove EXIT
# Without recommended packages, as minimal systems install: what the window needs must be a dependency.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$(realpath "$deb")" >/dev/null

command=$(sed -n 's/^Exec=//p' /usr/share/applications/org.tarvelo.Tarvelo.desktop)
[[ $(command -v "$command") == /usr/bin/tarvelo ]] || { echo "the menu entry runs '$command'"; exit 1; }
work=$(mktemp -d)
cd "$work"
export XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb
$command & pid=$!
for _ in $(seq 100); do
  xdotool search --name '^Tarvelo$' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --name '^Tarvelo$' >/dev/null || { echo "no window"; kill "$pid"; exit 1; }
kill "$pid"
wait "$pid" 2>/dev/null || true
cd / && rm -rf "$work"
echo "package: 1 passed, 0 failed"
