#!/usr/bin/env bash
# Installs every Debian package that building, running and testing korimelta needs.
# Idempotent: when everything is there it only checks and returns.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 libjpeg62-turbo-dev libsdl2-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # running
  fonts-ipafont-gothic libasound2-plugins
  # testing: a real X server, a window manager, input and screenshots
  xvfb xauth openbox xdotool wmctrl x11-utils x11-xserver-utils imagemagick
  # testing: sound server and sound tools, D-Bus
  pulseaudio pulseaudio-utils sox dbus-daemon dbus-bin dbus-x11
  # testing: the stand-in of the input method framework on a private session bus
  python3-dbus python3-gi
  # test and bench helpers (procps: the window tests call ps; on a fresh machine it came only
  # with cmake)
  python3 grep time passwd util-linux procps
  # runtime tests: localedef and the ja_JP locale source, to build a Shift_JIS locale
  locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  # As root apt-get runs as it is; otherwise through sudo, with the setting passed through env,
  # since sudo drops the caller's environment.
  as_root=(env DEBIAN_FRONTEND=noninteractive)
  if [ "$(id -u)" -ne 0 ]; then as_root=(sudo "${as_root[@]}"); fi
  echo "setup: installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
