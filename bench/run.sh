#!/usr/bin/env bash
# `make bench`: installs the peers, the PNG optimisers and the packages the corpus is drawn from, then
# runs bench.py (arguments pass on).
# Takes many minutes; never part of the tests.
set -euo pipefail
cd "$(dirname "$0")"

# The project's own packages, then the peers, the optimisers and the packages the corpus is drawn
# from, through the one install script.
NODE=()
command -v node >/dev/null 2>&1 || NODE=(nodejs npm)
../scripts/install-deps.sh bench "${NODE[@]}"

# The sharp peer is welcome but optional: without the npm registry the benchmark runs without it.
if [ ! -d node_modules/sharp ]; then
    npm ci --no-audit --no-fund >/dev/null 2>&1 || echo "sharp could not be installed; running without it"
fi

# The figures are those of two CPUs on any machine: pinned to BENCH_CPUS (a taskset list), or else to
# the last two CPUs this process may use.
CPUS=${BENCH_CPUS:-$(/usr/bin/python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[-2:])))')}
taskset -c "$CPUS" /usr/bin/python3 bench.py "$@"
# Vector sources: a corpus and a table of their own (bench/VECTOR_RESULTS.md).
exec taskset -c "$CPUS" /usr/bin/python3 vector_bench.py ${VECTOR_BENCH_ARGS:-}
