#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and run.
# Non-interactive and idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  # libraries
  qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools libqt5sql5-sqlite
  libqt5webkit5-dev libqt5svg5-dev
  # the program's own display connection (QX11Info)
  libqt5x11extras5-dev
  libcrypto++-dev libprotobuf-dev protobuf-compiler zlib1g-dev rapidjson-dev
  libtinyxml-dev libarchive-dev liblzma-dev
  # the X event records the platform layer reads and its requests (libxcb)
  libxcb1-dev
  # test peers and reference tools
  nginx-light tinyproxy microsocks 7zip libarchive-tools aria2 curl zip unzip
  python3 time procps openssl socat
  # the CPU hog of scripts/stress-suite.sh
  stress-ng
  # a FAT disk for the reception tests: an image and its FUSE driver
  dosfstools fusefat
  # profiling the benchmarks (perf, strace)
  linux-perf strace
  # screenshots and fonts
  xvfb xauth xdotool x11-utils imagemagick fonts-wqy-microhei adwaita-icon-theme
  # the window managers the toolbars run under in scripts/e2e-toolbars.sh
  # (mutter in a session bus of its own: dbus-run-session)
  openbox xfwm4 mutter dbus-daemon
  # Qt's own dialogs (file dialogs, standard buttons) in Chinese
  qttranslations5-l10n
  # the start-up benchmark
  hyperfine
  # channel.ini is converted to GBK at build time (iconv)
  libc-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
# Servers such as nginx and tinyproxy must not start system-wide on install:
# the tests start their own instances on loopback ports.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
  created_policy=1
fi
cleanup() { if [ "$created_policy" = 1 ]; then $SUDO rm -f "$policy"; fi; }
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: done"
