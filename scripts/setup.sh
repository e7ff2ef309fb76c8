#!/usr/bin/env bash
# Installs every Debian package that building, running and testing korimelta needs.
# Idempotent: when everything is there it only checks and returns. After a check that found
# everything, it writes a stamp (build/setup.stamp) holding this script's hash and the state of the
# package database; while both are unchanged, later runs return at once without asking dpkg.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

PACKAGES=(
  # build
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 libjpeg62-turbo-dev libsdl2-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # running (VL Gothic: IPA Gothic lacks characters of Japanese names beyond the BMP, such as U+20BB7)
  fonts-ipafont-gothic fonts-vlgothic libasound2-plugins
  # testing: a real X server, a window manager, input and screenshots
  xvfb xauth openbox xdotool wmctrl x11-utils x11-xserver-utils imagemagick
  # testing: sound server and sound tools, D-Bus
  pulseaudio pulseaudio-utils sox dbus-daemon dbus-bin dbus-x11
  # testing: the stand-in of the input method framework on a private session bus
  python3-dbus python3-gi
  # testing: a real input method (fcitx5, its Qt 6 module and the Japanese engine anthy) and what
  # the end-to-end scripts observe the program with: inotify (the sound files' openings) and xclip
  # (the conversation view's text, copied)
  fcitx5 fcitx5-frontend-qt6 fcitx5-anthy inotify-tools xclip
  # test and bench helpers (procps: the window tests call ps; on a fresh machine it came only
  # with cmake)
  python3 grep time passwd util-linux procps
  # runtime tests: localedef and the ja_JP locale source, to build a Shift_JIS locale
  locales
)

# dpkg-query reads the database in $DPKG_ADMINDIR when that is set, and so does the stamp.
status_file=${DPKG_ADMINDIR:-/var/lib/dpkg}/status
stamp=$root/build/setup.stamp
stamp_text() {
  printf '%s\n' "$(sha256sum <"${BASH_SOURCE[0]}")" "$(stat -c '%y %s %i' "$status_file" 2>/dev/null)"
}
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(stamp_text)" ]; then exit 0; fi

# One query for every package; a package dpkg has never seen is simply absent from the answer.
installed=" $(dpkg-query -W -f='${Package}:${db:Status-Status} ' "${PACKAGES[@]}" 2>/dev/null || true)"
missing=()
for p in "${PACKAGES[@]}"; do
  if [[ $installed != *" $p:installed "* ]]; then missing+=("$p"); fi
done

if ((${#missing[@]})); then
  echo "setup: korimelta needs these Debian packages, which are not installed: ${missing[*]}"
  # As root apt-get runs as it is; otherwise through sudo, with the setting passed through env,
  # since sudo drops the caller's environment.
  as_root=(env DEBIAN_FRONTEND=noninteractive)
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup: you are not root and there is no sudo to install them; as root, run:" >&2
      echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo "${as_root[@]}")
  fi
  echo "setup: installing them with apt-get"
  "${as_root[@]}" apt-get update
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
# A stamp that cannot be written (someone else's checkout) only means checking again next time.
{ mkdir -p "$(dirname "$stamp")" && stamp_text >"$stamp"; } 2>/dev/null || true
