#!/usr/bin/env bash
# Runs a test program as the unprivileged user nobody, for the tests that permissions decide:
# permissions do not bind root, so those tests skip themselves there. Used only when run as root
# (CI); anyone else has run them already, and this reports a skip (77).
# The program, and any sanitizer suppressions file it is given, are copied into a fresh folder
# that nobody may read, with a temporary folder of its own, since the build folder need not be
# reachable by others.
# Usage: tests/support/as_unprivileged_user.sh PROGRAM [ARGUMENT...]
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
    echo "Not root: the tests ran unprivileged already."
    exit 77
fi
program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$program" "$work/"
mkdir "$work/tmp"
chown nobody:nogroup "$work/tmp"
for options in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    if [[ ${!options:-} =~ suppressions=([^:]+) ]]; then
        file=${BASH_REMATCH[1]}
        cp "$file" "$work/$options.supp"
        export "$options=${!options/suppressions=$file/suppressions=$work/$options.supp}"
    fi
done
cd "$work"
status=0
TMPDIR="$work/tmp" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "./$(basename "$program")" "$@" || status=$?
exit "$status"
