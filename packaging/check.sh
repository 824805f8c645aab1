#!/usr/bin/env bash
# Checks the Debian packages that `make deb` made: lintian at pedantic level, the hardening of
# both programs, file times, the desktop entry and metadata validators; then, as root, installs
# the command line alone and uses it with the toolkit's libraries out of reach, adds the window
# package and opens the window, removes both and makes sure nothing of them is left. Whatever
# fails, the packages it installed are removed again, so it can be run again at once.
# Usage: packaging/check.sh [folder of the packages, build/deb by default]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build/deb}

step() { echo "== $*"; }
# grep that reads its input to the end: with pipefail, a writer cut off by grep -q fails the check.
contains() { grep "$@" >/dev/null; }
fail() {
    echo "packaging check failed: $*" >&2
    exit 1
}
only_package() {
    local found=("$folder/$1"_*.deb)
    [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "expected one $1 package in $folder"
    echo "${found[0]}"
}
cli=$(only_package brimvane)
gui=$(only_package brimvane-gui)
only_package brimvane-dbgsym >/dev/null
only_package brimvane-gui-dbgsym >/dev/null

if [ "$(id -u)" -eq 0 ]; then
    ./scripts/install-deps.sh packaging
fi

scratch=$(mktemp -d)
# Marks packages this script installed, so that a run that was killed is cleaned up by the next.
stamp=/var/tmp/brimvane-packaging-check.installed
installed_here=false
clean_up() {
    if $installed_here || [ -e "$stamp" ]; then
        apt-get remove --purge -y -qq brimvane-gui brimvane >/dev/null 2>&1 || true
        rm -f "$stamp"
    fi
    rm -rf "$scratch"
}
trap clean_up EXIT

step "lintian (pedantic)"
lintian --pedantic --info --fail-on error,warning "$cli" "$gui" || fail "lintian found warnings or errors"

step "control fields"
for deb in "$cli" "$gui"; do
    dpkg-deb --field "$deb" Section | contains -x graphics || fail "section of $deb"
done
cli_depends=$(dpkg-deb --field "$cli" Depends)
for needed in libvips42 libdeflate0 libwebp7 libwebpdemux2; do
    [[ $cli_depends == *"$needed"* ]] || fail "brimvane's Depends lacks $needed: $cli_depends"
done
[[ $cli_depends != *qt* && $cli_depends != *xdg-utils* ]] ||
    fail "brimvane depends on the toolkit: $cli_depends"
gui_depends=$(dpkg-deb --field "$gui" Depends)
for needed in "brimvane (= 1" qt6-qpa-plugins libqt6widgets6; do
    [[ $gui_depends == *"$needed"* ]] || fail "brimvane-gui's Depends lacks $needed: $gui_depends"
done
[[ $gui_depends != *xdg-utils* ]] || fail "xdg-utils is a hard dependency: $gui_depends"
[[ $(dpkg-deb --field "$gui" Recommends) == *xdg-utils* ]] || fail "xdg-utils is not recommended"

step "unpacked contents"
dpkg-deb -x "$cli" "$scratch/cli"
dpkg-deb -x "$gui" "$scratch/gui"
for path in usr/bin/brimvane usr/share/man/man1/brimvane.1.gz \
    usr/share/bash-completion/completions/brimvane usr/share/zsh/vendor-completions/_brimvane \
    usr/share/fish/vendor_completions.d/brimvane.fish; do
    [ -f "$scratch/cli/$path" ] || fail "brimvane lacks /$path"
done
for path in usr/libexec/brimvane/brimvane-window usr/share/applications/brimvane.desktop \
    usr/share/metainfo/com.hollowstar.brimvane.metainfo.xml \
    usr/share/icons/hicolor/512x512/apps/brimvane.png; do
    [ -f "$scratch/gui/$path" ] || fail "brimvane-gui lacks /$path"
done
# Every feature hardening-check can decide is there. Two it cannot decide on Debian 12 are checked
# in the code: stack clash protection probes only functions with large frames and finds no probing
# loop to show, and control-flow protection (endbr64 at every branch target) leaves the program
# unmarked, as the C library's start files are not built with it (true of /usr/bin/ls too).
for program in "$scratch/cli/usr/bin/brimvane" "$scratch/gui/usr/libexec/brimvane/brimvane-window"; do
    report=$(hardening-check --nocfprotection "$program") || { echo "$report"; fail "hardening of $program"; }
    for feature in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
        'Read-only relocations' 'Immediate binding'; do
        grep -q "^ $feature: yes" <<<"$report" || { echo "$report"; fail "$feature: $program"; }
    done
    code=$(objdump -d --no-show-raw-insn "$program")
    grep -q 'orq *\$0x0,(%rsp)' <<<"$code" || fail "no stack clash probes in $program"
    grep -q 'endbr64' <<<"$code" || fail "no control-flow protection in $program"
done
desktop-file-validate "$scratch/gui/usr/share/applications/brimvane.desktop"
grep -qx 'Exec=/usr/libexec/brimvane/brimvane-window %F' \
    "$scratch/gui/usr/share/applications/brimvane.desktop" || fail "the desktop entry's Exec"
appstreamcli validate --no-net "$scratch/gui/usr/share/metainfo/com.hollowstar.brimvane.metainfo.xml"

# Reproducible file times: none later than the changelog's date, which every build of this
# version shares.
released=$(date -d "$(dpkg-parsechangelog -S Date)" +%s)
for deb in "$cli" "$gui"; do
    while read -r stamp_date stamp_time name; do
        when=$(date -d "$stamp_date $stamp_time" +%s)
        [ "$when" -le "$released" ] || fail "$name in $deb is dated after the release"
    done < <(dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time | awk '{print $4, $5, $6}')
done

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the packages are not installed"
    exit 0
fi
if [ -e "$stamp" ]; then
    echo "removing the packages an interrupted check left installed"
    clean_up
    scratch=$(mktemp -d)
fi
if dpkg-query -W brimvane >/dev/null 2>&1 || dpkg-query -W brimvane-gui >/dev/null 2>&1; then
    fail "brimvane is installed already; remove it first"
fi

export DEBIAN_FRONTEND=noninteractive
home=$scratch/home
mkdir -p "$home"
installed_files() {
    dpkg-query -L "$@" | while read -r path; do [ -f "$path" ] && echo "$path"; done
}

step "install the command line alone, without recommended packages"
touch "$stamp"
installed_here=true
apt-get install -y -qq --no-install-recommends "./$cli" >/dev/null
mapfile -t installed < <(installed_files brimvane)
[ "$(command -v brimvane)" = /usr/bin/brimvane ] || fail "brimvane is not /usr/bin/brimvane"
if ldd /usr/bin/brimvane | contains -i qt; then
    fail "the command line links the toolkit"
fi
# As on a system without Qt: in a mount namespace of its own every toolkit library reads as empty.
without_qt() {
    unshare --mount bash -c 'for lib in /usr/lib/*/libQt6*.so.*; do
        [ -f "$lib" ] && [ ! -L "$lib" ] && mount --bind /dev/null "$lib"; done; exec "$@"' - "$@"
}
(cd "$home" && HOME="$home" without_qt brimvane --help >"$scratch/help") || fail "brimvane --help"
head -n 1 "$scratch/help" | contains '^usage: brimvane' || fail "the help text"
cp samples/logo.png "$home/logo.png"
(cd "$home" && HOME="$home" without_qt brimvane logo.png -p 'Application Pack' -o kit) \
    >"$scratch/progress" || fail "a conversion"
grep -qx 'Generated 4 file(s) in kit' "$scratch/progress" || fail "the conversion's summary"
for file in PNG/icon_32x32.png PNG/icon_48x48.png PNG/icon_64x64.png ICO/icon.ico; do
    [ -s "$home/kit/$file" ] || fail "the conversion did not write $file"
done
# Without the window package the launcher says what is missing.
status=0
HOME="$home" brimvane >/dev/null 2>"$scratch/no-window" || status=$?
[ $status -eq 1 ] && grep -q 'cannot open the window' "$scratch/no-window" ||
    fail "without brimvane-gui (status $status): $(cat "$scratch/no-window")"

step "manual page"
man --warnings -E UTF-8 -l -Tutf8 -Z /usr/share/man/man1/brimvane.1.gz >/dev/null 2>"$scratch/warnings"
[ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings"; fail "groff warnings"; }
MANWIDTH=80 man -l /usr/share/man/man1/brimvane.1.gz | contains -- '--no-overwrite' || fail "man -l"
# Not 80 columns: man-db keeps formatted pages of that width, by the source's time, which every
# build of one version shares.
MANWIDTH=100 man brimvane 2>/dev/null | contains 'SEE ALSO' || fail "man brimvane"

step "completion"
bash -c 'source /usr/share/bash-completion/completions/brimvane && complete -p brimvane' |
    contains '_brimvane brimvane' || fail "the completion script"
# bash-completion loads it on demand from its folder.
bash -c 'source /usr/share/bash-completion/bash_completion; _completion_loader brimvane
    complete -p brimvane' | contains '_brimvane brimvane' || fail "bash-completion does not load it"
# zsh and fish find theirs in their vendor folders, and read the preset names through the bash one.
zsh -f tests/packaging/complete.zsh /usr/share/zsh/vendor-completions 'brimvane -p ' |
    contains -x 'Web Pack' || fail "the zsh completion"
(cd "$home" && HOME="$home" fish -c 'complete -C "brimvane -p "') | contains '^Web Pack' ||
    fail "the fish completion"

step "add the window package"
apt-get install -y -qq --no-install-recommends "./$gui" >/dev/null
mapfile -t -O "${#installed[@]}" installed < <(installed_files brimvane-gui)
for size in 16 22 24 32 48 64 128 256 512; do
    file "/usr/share/icons/hicolor/${size}x${size}/apps/brimvane.png" |
        contains "PNG image data, $size x $size" || fail "icon $size"
done
# Without arguments the launcher starts the window program from /usr/libexec; it stays open.
status=0
HOME="$home" QT_QPA_PLATFORM=offscreen timeout 3 brimvane >/dev/null 2>&1 || status=$?
[ $status -eq 124 ] || fail "the window did not stay open (status $status)"
# On a real display (Xvfb), through the toolkit's X11 plugin that the package depends on.
status=0
env -u QT_QPA_PLATFORM HOME="$home" xvfb-run -a timeout 5 brimvane >"$scratch/window" 2>&1 ||
    status=$?
[ $status -eq 124 ] || { cat "$scratch/window"; fail "the window did not open on X11 (status $status)"; }

step "remove"
apt-get remove --purge -y -qq brimvane-gui brimvane >/dev/null
installed_here=false
rm -f "$stamp"
for path in "${installed[@]}"; do
    [ ! -e "$path" ] || fail "$path is left after removal"
done
left=$(find /usr -path /usr/local -prune -o -name '*brimvane*' -print)
[ -z "$left" ] || fail "left under /usr: $left"
echo "packaging check passed"
