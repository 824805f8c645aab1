#!/usr/bin/env bash
# Runs every fuzz target for a bounded time: run.sh <build folder> <seconds per target> [target...]
# The corpus of each target grows in <build folder>/corpus/<target> from run to run, starting from
# fresh seeds; inputs that crash, hang or run out of memory land in <build folder>/findings/<target>.
# Prints one line of figures per target and exits non-zero when any target found something.
set -uo pipefail
build=${1:?usage: run.sh <build folder> <seconds> [target...]}
seconds=${2:?usage: run.sh <build folder> <seconds> [target...]}
shift 2
targets=("$@")
[ ${#targets[@]} -eq 0 ] &&
    targets=(fuzz_preset_file fuzz_text_rules fuzz_command_line fuzz_decode fuzz_ico_writer
             fuzz_icns_writer fuzz_source_readers)
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)

"$here/make_seeds.sh" "$build/seeds"
# The targets' scratch files stay inside the build folder and go with each run.
export TMPDIR="$build/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

# Decoding goes through image codecs that may take a while on odd input: a generous per-input
# limit, so that only a real hang counts. Memory: the engine's own pixel budget is a quarter of
# physical memory; the limit sits above what that allows plus the sanitizers' overhead.
timeout_for() { case $1 in fuzz_decode) echo 20 ;; fuzz_ico_writer | fuzz_icns_writer | fuzz_source_readers) echo 10 ;; *) echo 5 ;; esac; }
# The decode target gets the SVG words too, so that it builds documents sooner than bytes alone would.
options_for() { case $1 in fuzz_decode) echo "-dict=$here/svg.dict" ;; esac; }
max_len_for() { case $1 in fuzz_decode | fuzz_source_readers) echo 65536 ;; fuzz_ico_writer | fuzz_icns_writer) echo 8192 ;; *) echo 4096 ;; esac; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/../tests/faults/sanitizer_suppressions.txt}

status=0
summary="$build/fuzz-summary.txt"
: >"$summary"
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    log="$build/logs/$target.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    start=$(date +%s)
    "$build/fuzz/$target" "$corpus" "$build/seeds/$target" \
        -max_total_time="$seconds" -timeout="$(timeout_for "$target")" \
        -max_len="$(max_len_for "$target")" -rss_limit_mb=6144 -print_final_stats=1 \
        -artifact_prefix="$findings/" $(options_for "$target") >"$log" 2>&1
    result=$?
    wall=$(($(date +%s) - start))
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    found=$(find "$findings" -type f | wc -l)
    line="$target: ${runs} executions in ${wall} s, corpus $(find "$corpus" -type f | wc -l) inputs, findings ${found} (exit ${result})"
    echo "$line" | tee -a "$summary"
    if [ "$result" -ne 0 ] || [ "$found" -ne 0 ]; then
        status=1
        grep -m1 -E 'ERROR|broken property|deadly signal|Timeout|out-of-memory' "$log" || true
        echo "  see $log and $findings"
    fi
done
exit $status
