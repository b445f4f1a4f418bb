#!/usr/bin/env bash
# Installs the built Debian package with apt, starts the program the way its
# menu entry does under Xvfb, sees its window, and removes the package again,
# with whatever it brought in: the machine is left with the packages it had.
# Where tarvelo is installed already, the test would replace it, and is
# skipped (exit 77) rather than take it away.
set -euo pipefail
export LC_COLLATE=C  # for sort and comm alike
if [[ -z ${TARVELO_INSTALL_DISPLAY:-} ]]; then
  exec "$(dirname "$0")/../../tools/with-x-server" env TARVELO_INSTALL_DISPLAY=1 bash "$0" "$@"
fi
package_dir=${1:?directory of the built package}
tools=$(realpath "$(dirname "$0")/../../tools")
deb=$(ls "$package_dir"/tarvelo_*.deb | head -1)
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo -n)

depends=$(dpkg-deb --field "$deb" Depends)
for needed in libqt6widgets6 fonts-liberation qt6-translations-l10n; do
  grep -q "$needed" <<<"$depends" || { echo "the package does not depend on $needed: $depends"; exit 1; }
done
# Built against Qt's public interface only, it runs with any later Qt of the
# same major version, on Debian 12 and 13 alike.
if grep -q 'qt6-base[a-z-]*-abi' <<<"$depends"; then
  echo "the package depends on one exact Qt: $depends"
  exit 1
fi

installed() { dpkg-query -W -f '${db:Status-Abbrev} ${Package} ${Version}\n' | sed -n 's/^ii *//p' | sort; }
if dpkg-query -W -f '${db:Status-Abbrev}' tarvelo 2>/dev/null | grep -q '^ii'; then
  echo "skipped: tarvelo $(dpkg-query -W -f '${Version}' tarvelo) is installed here, and the test would replace it"
  exit 77
fi
before=$(installed)
remove() {
  local added
  # Packages by name: a package upgraded on the way is not one brought in.
  added=$(comm -13 <(echo "$before" | cut -d' ' -f1) <(installed | cut -d' ' -f1))
  [[ -z $added ]] && return
  # shellcheck disable=SC2086 # one package name per word
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $added >/dev/null 2>&1 || true
}
trap remove EXIT
# Without recommended packages, as minimal systems install: what the window needs must be a dependency.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$(realpath "$deb")" >/dev/null

command=$(sed -n 's/^Exec=//p' /usr/share/applications/org.tarvelo.Tarvelo.desktop)
[[ $(command -v "$command") == /usr/bin/tarvelo ]] || { echo "the menu entry runs '$command'"; exit 1; }
work=$(mktemp -d)
cd "$work"
export XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb
$command & pid=$!
"$tools/wait-for-window" --timeout 10 Tarvelo >/dev/null || { echo "no window"; kill "$pid"; exit 1; }
kill "$pid"
wait "$pid" 2>/dev/null || true
cd / && rm -rf "$work"
remove
trap - EXIT
left=$(comm -3 <(echo "$before") <(installed))
[[ -z $left ]] || { echo "the machine's packages differ after the test: $left"; exit 1; }
echo "package: 1 passed, 0 failed"
