#!/usr/bin/env bash
# The house style, as CI checks it: clang-format agrees with every C++ file, and clang-tidy
# (.clang-tidy, with the allowances of tests/.clang-tidy and fuzz/.clang-tidy) finds nothing in the
# program's sources, its tests and its fuzz targets.
# Usage: scripts/check-style.sh [BUILD_DIR]  (a configured build with compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

mapfile -t all_files < <(git ls-files '*.cpp' '*.hpp')
clang-format --dry-run -Werror "${all_files[@]}"

# Runs clang-tidy over the files given after the build folder whose compile commands they use.
tidy() {
    local commands=$1
    shift
    local log="$commands/clang-tidy.log"
    # The compile commands carry warning options that only g++ knows (-Wno-error=restrict).
    run-clang-tidy -quiet -p "$commands" -extra-arg=-Wno-unknown-warning-option -j "$(nproc)" \
        "${@/#/$PWD/}" >"$log" 2>&1 || {
        grep -E "(warning|error):" "$log" | sort -u
        echo "clang-tidy found problems (full output: $log)" >&2
        exit 1
    }
}

mapfile -t sources < <(git ls-files 'src/*.cpp' 'tests/*.cpp')
tidy "$build_dir" "${sources[@]}"

# The fuzz targets build only with clang: their compile commands come from the fuzz preset's
# folder, configured here when it is not yet.
fuzz_dir=build-fuzz
[ -f "$fuzz_dir/compile_commands.json" ] || cmake --preset fuzz >/dev/null
mapfile -t fuzz_sources < <(git ls-files 'fuzz/*.cpp')
tidy "$fuzz_dir" "${fuzz_sources[@]}"
echo "Style: clang-format and clang-tidy found nothing."
