#!/usr/bin/env bash
# The benchmark: builds calcconv and calcconv-batch as they are installed
# (Release: static where it can be, link-time optimised) and the floor
# program (bench/floor.cpp, linked as calcconv-batch is) in their own build folder, the same
# programs once more without those link options (for the build-options
# comparison) and the xlsx floor (bench/xlsx_floor.cpp), then runs
# bench/bench.py, which makes the inputs, checks every output and measures
# the programs side by side against the floors and other tools.
#
#   bench/run.sh [bench.py options]      e.g. --rounds 31
#
# JOBS sets the build jobs (default: every core).
#
# BENCH_BUILD names the build folder (default build-bench); the profiles and
# the table of figures end up in $BENCH_BUILD/bench/, and the table also in
# BENCHMARKS.md between its two marker lines (--document FILE names another).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BENCH_BUILD:-build-bench}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cxx=${CXX:-c++}

missing=()
for tool in valgrind strace python3 cmake cmp iconv ssconvert pkg-config "$cxx"; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=("/usr/bin/time")
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: missing: ${missing[*]}" >&2
  echo "bench: on Debian: apt-get install -y valgrind strace time python3 cmake diffutils libc-bin gnumeric g++" >&2
  exit 1
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCALCCONV_TESTS=OFF >/dev/null
cmake --build "$build" --target calcconv calcconv-batch -j "$jobs" >/dev/null
cmake -S . -B "$build/plain" -DCMAKE_BUILD_TYPE=Release -DCALCCONV_TESTS=OFF \
  -DCALCCONV_LTO=OFF -DCALCCONV_STATIC=OFF >/dev/null
cmake --build "$build/plain" --target calcconv calcconv-batch -j "$jobs" >/dev/null

# The floor is linked as the installed calcconv-batch is.
static() { ! ldd "$1" >/dev/null 2>&1; }
floor_link=(-Wl,--as-needed)
kind() { if static "$1"; then echo static; else echo dynamic; fi; }
note="Installed programs: Release build, calcconv $(kind "$build/calcconv"), calcconv-batch"
note+=" $(kind "$build/calcconv-batch")"
if static "$build/calcconv-batch"; then floor_link=(-static); fi
if grep -q '^CALCCONV_LTO:BOOL=ON' "$build/CMakeCache.txt"; then note+=", link-time optimised"; fi
note+="; the floor linked as calcconv-batch is."
"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -fno-exceptions "${floor_link[@]}" \
  -o "$build/bench-floor" bench/floor.cpp
# The xlsx floor (bench/xlsx_floor.cpp) links the library that calcconv-batch
# loads for to-xlsx, as a shared library, the way calcconv-batch loads it.
"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -fno-exceptions -Wl,--as-needed \
  -o "$build/bench-xlsx-floor" bench/xlsx_floor.cpp $(pkg-config --cflags --libs xlsxwriter minizip)

exec python3 bench/bench.py --bin "$build" --plain-bin "$build/plain" --build-note "$note" \
  --results "$build/bench" --document BENCHMARKS.md "$@"
