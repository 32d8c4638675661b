#!/usr/bin/env bash
# Builds calcconv for speed (Release) in its own build folder and runs the
# benchmark: bench/bench.py makes the inputs, drives each conversion in a
# pseudo-terminal and measures it against cp of the same file.
# Then bench/batch.sh measures calcconv-batch beside ssconvert.
#
#   bench/run.sh [bench.py options]      e.g. --runs 9, --only "mode 2"
#
# BENCH_BUILD names the build folder (default build-bench); the profiles and
# the table of figures end up in $BENCH_BUILD/bench/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BENCH_BUILD:-build-bench}
jobs=$(nproc 2>/dev/null || echo 2)

missing=()
for tool in valgrind strace python3 cmake; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=("/usr/bin/time (Debian package: time)")
command -v ssconvert >/dev/null || missing+=("ssconvert (Debian package: gnumeric), for bench/batch.sh")
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: missing: ${missing[*]}" >&2
  echo "bench: on Debian: apt-get install -y valgrind strace time python3 cmake gnumeric" >&2
  exit 1
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCALCCONV_TESTS=OFF >/dev/null
cmake --build "$build" --target calcconv -j "$jobs" >/dev/null

python3 bench/bench.py --program "$build/calcconv" --results "$build/bench" "$@"

# calcconv-batch beside ssconvert, in the same run.
BENCH_BUILD="$build" bench/batch.sh
