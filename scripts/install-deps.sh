#!/usr/bin/env bash
# Installs the Debian 12 packages that a task needs, only those missing; quiet when all are there.
# Usage: scripts/install-deps.sh [GROUP|PACKAGE]...
#   build      building and running the program (the default when nothing is named)
#   test       build, plus what the test suite runs (GoogleTest, libpng, icoutils, icnsutils, Pillow,
#              libvips' tools, Xvfb)
#   fuzz       build, plus clang and libFuzzer
#   style      clang-format and clang-tidy
#   packaging  test, plus making and checking the Debian packages
#   bench      build, plus the benchmark's peers, PNG optimisers, chart library and corpus packages
# Any other argument is taken as the name of a Debian package.
set -euo pipefail

BUILD=(
    build-essential cmake ninja-build pkg-config
    libvips-dev libdeflate-dev libwebp-dev zlib1g-dev nlohmann-json3-dev libfmt-dev
    librsvg2-dev libcairo2-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev xdg-utils
    libqt6svg6 breeze-icon-theme
)
TEST=(libgtest-dev googletest libpng-dev libvips-tools icoutils icnsutils librsvg2-bin python3 python3-pil
      xvfb xauth openbox x11-utils zsh fish)
FUZZ=(clang libclang-rt-14-dev icoutils icnsutils python3 python3-pil libpng-dev)
STYLE=(clang-format clang-tidy clang)
# Building the Debian packages runs the test suite too (debian/control's Build-Depends); checking
# them (packaging/check.sh) needs the validators, the shells and a virtual display.
PACKAGING=(dpkg-dev debhelper dh-cmake devscripts lintian desktop-file-utils appstream man-db
           bash-completion zsh fish file xvfb xauth autopkgtest)
BENCH=(python3 python3-pil python3-numpy python3-matplotlib imagemagick libvips-tools optipng zopfli
       fonts-dejavu-core oxygen-icon-theme adwaita-icon-theme plasma-workspace-wallpapers
       librsvg2-bin papirus-icon-theme breeze-icon-theme elementary-icon-theme desktop-base)

[ $# -eq 0 ] && set -- build
PACKAGES=()
for wanted in "$@"; do
    case "$wanted" in
        build) PACKAGES+=("${BUILD[@]}") ;;
        test) PACKAGES+=("${BUILD[@]}" "${TEST[@]}") ;;
        fuzz) PACKAGES+=("${BUILD[@]}" "${FUZZ[@]}") ;;
        style) PACKAGES+=("${STYLE[@]}") ;;
        packaging) PACKAGES+=("${BUILD[@]}" "${TEST[@]}" "${PACKAGING[@]}") ;;
        bench) PACKAGES+=("${BUILD[@]}" "${BENCH[@]}") ;;
        *) PACKAGES+=("$wanted") ;;
    esac
done

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
