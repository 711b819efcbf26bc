#!/usr/bin/env bash
# Installs what Berthline needs to build, run and test on Debian 12.
# Only missing packages are installed; sudo is used when not running as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git lsof procps python3 iproute2
  clang-format
  libfmt-dev libsystemd-dev
  qt6-base-dev qt6-base-dev-tools libxcb1-dev libwayland-dev libxkbcommon-dev
  qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev qt6-qpa-plugins
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtqml-workerscript
  qml6-module-qt5compat-graphicaleffects qml6-module-qttest
  qml6-module-qtqml qml6-module-qtqml-models
  libgl1-mesa-dri fonts-dejavu-core
  xvfb xauth
  trayer haskell-gtk-sni-tray-utils dbus-x11 xdotool xclip imagemagick x11-utils
  sway grim xwayland qt6-wayland wtype passwd
  kwin-wayland
  mutter pipewire-bin wireplumber gstreamer1.0-pipewire gstreamer1.0-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus-daemon python3-dbus python3-gi
  at-spi2-core python3-pyatspi
  libglib2.0-bin
  locales
  python3-flask python3-django
  fuse3 python3-fuse
  desktop-file-utils dex lintian appstream dpkg-dev fakeroot file
  docker.io docker-compose podman uidmap slirp4netns runc busybox-static catatonit
)
# npm installs the real dev servers the framework tests start; a Node.js from
# elsewhere (NodeSource) brings its own npm.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
if [[ "${BERTHLINE_FUZZ:-}" == 1 ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
  fi
  # The container engines' packages start their services when installed:
  # a policy that refuses every start keeps them stopped (the tests start
  # what they need themselves). Ours only if we made it.
  made_policy=
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo[@]}" chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
  fi
  status=0
  "${sudo[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" || status=$?
  if [[ -n "$made_policy" ]]; then
    "${sudo[@]}" rm -f /usr/sbin/policy-rc.d
  fi
  if ((status)); then
    exit "$status"
  fi
fi
