#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Brimvane needs; with the
# argument "packaging", also what making and checking the Debian package needs.
# Idempotent and quiet when everything is already there.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libvips-dev libvips-tools libdeflate-dev zlib1g-dev nlohmann-json3-dev libfmt-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev googletest
    icoutils xvfb xauth xdg-utils
    clang libclang-rt-14-dev
)
if [ "${1:-}" = packaging ]; then
    PACKAGES+=(dpkg-dev lintian desktop-file-utils appstream man-db bash-completion)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
