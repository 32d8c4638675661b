#!/usr/bin/env bash
# calcconv-batch beside Gnumeric's ssconvert (Debian package: gnumeric) on a
# sheet of the same cells: builds calcconv-batch for speed (Release) in the
# benchmark's build folder and runs bench/batch.py. Callable alone, and from
# bench/run.sh.
#
#   bench/batch.sh [batch.py options]      e.g. --runs 9, --files 50
#
# BENCH_BUILD names the build folder (default build-bench); the table ends
# up in $BENCH_BUILD/bench/batch.md.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BENCH_BUILD:-build-bench}
jobs=$(nproc 2>/dev/null || echo 2)

missing=()
for tool in ssconvert python3 cmake; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/batch.sh: missing: ${missing[*]} (ssconvert: apt-get install -y gnumeric)" >&2
  exit 1
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCALCCONV_TESTS=OFF >/dev/null
cmake --build "$build" --target calcconv-batch -j "$jobs" >/dev/null

exec python3 bench/batch.py --program "$build/calcconv-batch" --results "$build/bench" "$@"
