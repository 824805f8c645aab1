#!/usr/bin/env bash
# The house style, as CI checks it: clang-format agrees with every C++ file, and clang-tidy
# (.clang-tidy: names and a set of fault checks) finds nothing in the program's sources.
# Usage: scripts/check-style.sh [BUILD_DIR]  (a configured build with compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

mapfile -t all_files < <(git ls-files '*.cpp' '*.hpp')
clang-format --dry-run -Werror "${all_files[@]}"

mapfile -t sources < <(git ls-files 'src/*.cpp')
# The compile commands carry warning options that only g++ knows (-Wno-error=restrict).
run-clang-tidy -quiet -p "$build_dir" -extra-arg=-Wno-unknown-warning-option -j "$(nproc)" "${sources[@]/#/$PWD/}" >"$build_dir/clang-tidy.log" 2>&1 || {
    grep -E "(warning|error):" "$build_dir/clang-tidy.log" | sort -u
    echo "clang-tidy found problems (full output: $build_dir/clang-tidy.log)" >&2
    exit 1
}
echo "Style: clang-format and clang-tidy found nothing."
