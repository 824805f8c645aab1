#!/usr/bin/env bash
# The shrink-on-load margin measurement behind bench/RESULTS.md: builds the tool, runs it on the
# photographs of Debian's plasma-workspace-wallpapers and prints, for each margin, the largest
# difference any photo shows when the largest size gets at least that margin.
# Usage: bench/shrink_margin/run.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
dpkg -s plasma-workspace-wallpapers >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get install -y -qq plasma-workspace-wallpapers >/dev/null; }
cmake --build "$build" -j2 --target shrink_margin >/dev/null
walls=/usr/share/wallpapers
photos=()
for name in BytheWater ColdRipple ColorfulCups EveningGlow FallenLeaf Kite OneStandsOut Path; do
    photos+=("$(find "$walls/$name/contents/images" -name '*.jpg' | sort | head -n 1)")
done
out=$(mktemp)
trap 'rm -f "$out"' EXIT
VIPS_WARNING=0 "$build/bench/shrink_margin/shrink_margin" "${photos[@]}" 2>/dev/null >"$out"
python3 "$here/summarise.py" "$out"
