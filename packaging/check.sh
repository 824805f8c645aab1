#!/usr/bin/env bash
# Checks the Debian package that `make deb` made: lintian, the desktop entry and metadata
# validators, then installs it (as root), uses what it installed, removes it and makes sure
# nothing of it is left. Usage: packaging/check.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

debs=("$build"/brimvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one package in $build" >&2; exit 1; }
deb=${debs[0]}
step() { echo "== $*"; }
fail() { echo "packaging check failed: $*" >&2; exit 1; }

step "lintian $deb"
lintian --fail-on error --info "$deb" || fail "lintian found errors"

step "control fields"
control=$(dpkg-deb --field "$deb")
echo "$control" | grep -qx 'Section: graphics' || fail "section"
depends=$(dpkg-deb --field "$deb" Depends)
for needed in xdg-utils qt6-qpa-plugins libvips42 libqt6widgets6 libdeflate0 libwebp7 libwebpdemux2; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

step "desktop entry and metadata, as packaged"
dpkg-deb -x "$deb" "$scratch/unpacked"
desktop-file-validate "$scratch/unpacked/usr/share/applications/brimvane.desktop"
grep -qx 'Exec=/usr/libexec/brimvane/brimvane-window %F' \
    "$scratch/unpacked/usr/share/applications/brimvane.desktop" || fail "the desktop entry's Exec"
appstreamcli validate --no-net "$scratch/unpacked/usr/share/metainfo/com.hollowstar.brimvane.metainfo.xml"

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package is not installed"
    exit 0
fi
if dpkg-query -W brimvane >/dev/null 2>&1; then
    fail "brimvane is installed already; remove it first"
fi

step "install, without recommended packages"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
mapfile -t installed < <(dpkg-query -L brimvane | while read -r path; do
    [ -f "$path" ] && echo "$path"; done)

step "the installed program"
[ "$(command -v brimvane)" = /usr/bin/brimvane ] || fail "brimvane is not /usr/bin/brimvane"
home=$scratch/home
mkdir "$home"
(cd "$home" && HOME="$home" brimvane --help >"$scratch/help") || fail "brimvane --help"
head -n 1 "$scratch/help" | grep -q '^usage: brimvane' || fail "the help text"
icon=/usr/share/icons/hicolor/512x512/apps/brimvane.png
(cd "$home" && HOME="$home" brimvane "$icon" -p 'Application Pack' -o kit) >/dev/null ||
    fail "a conversion"
for file in PNG/icon_32x32.png PNG/icon_48x48.png PNG/icon_64x64.png ICO/icon.ico; do
    [ -s "$home/kit/$file" ] || fail "the conversion did not write $file"
done
for size in 16 22 24 32 48 64 128 256 512; do
    file "/usr/share/icons/hicolor/${size}x${size}/apps/brimvane.png" |
        grep -q "PNG image data, $size x $size" || fail "icon $size"
done
# Without arguments the launcher starts the window program from /usr/libexec; it stays open.
status=0
HOME="$home" QT_QPA_PLATFORM=offscreen timeout 3 brimvane >/dev/null 2>&1 || status=$?
[ $status -eq 124 ] || fail "the window did not stay open (status $status)"
# On a real display (Xvfb), through the toolkit's X11 plugin that the package depends on.
command -v xvfb-run >/dev/null || fail "xvfb-run is missing (scripts/install-deps.sh test)"
status=0
env -u QT_QPA_PLATFORM HOME="$home" xvfb-run -a timeout 5 brimvane >"$scratch/window" 2>&1 ||
    status=$?
[ $status -eq 124 ] || { cat "$scratch/window"; fail "the window did not open on X11 (status $status)"; }
[ -x /usr/libexec/brimvane/brimvane-window ] || fail "no window program for the desktop entry"

step "manual page"
man --warnings -E UTF-8 -l -Tutf8 -Z /usr/share/man/man1/brimvane.1.gz >/dev/null 2>"$scratch/warnings"
[ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings"; fail "groff warnings"; }
MANWIDTH=80 man -l /usr/share/man/man1/brimvane.1.gz | grep -q -- '--no-overwrite' || fail "man -l"
MANWIDTH=80 man brimvane 2>/dev/null | grep -q 'EXIT STATUS' || fail "man brimvane"

step "completion"
bash -c 'source /usr/share/bash-completion/completions/brimvane && complete -p brimvane' |
    grep -q '_brimvane brimvane' || fail "the completion script"
# bash-completion loads it on demand from its folder.
bash -c 'source /usr/share/bash-completion/bash_completion; _completion_loader brimvane
    complete -p brimvane' | grep -q '_brimvane brimvane' || fail "bash-completion does not load it"

step "remove"
apt-get remove --purge -y -qq brimvane >/dev/null
for path in "${installed[@]}"; do
    [ ! -e "$path" ] || fail "$path is left after removal"
done
left=$(find /usr -path /usr/local -prune -o -name '*brimvane*' -print)
[ -z "$left" ] || fail "left under /usr: $left"
echo "packaging check passed"
