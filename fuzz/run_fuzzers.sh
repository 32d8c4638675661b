#!/bin/sh
# Runs fuzz targets for a bounded time each, on their seeds and a corpus
# that grows from run to run.
#
#   run_fuzzers.sh BUILD_DIR SECONDS CORPUS_DIR [TARGET...]
#
# BUILD_DIR is a build configured with CALCCONV_FUZZ=ON; the targets are
# mode1 mode2 name_check console_output key_input (all when none is named).
# New inputs go to CORPUS_DIR/TARGET, a failing input to CORPUS_DIR/crashes.
set -eu
if [ $# -lt 3 ]; then
  echo "usage: $0 BUILD_DIR SECONDS CORPUS_DIR [TARGET...]" >&2
  exit 2
fi
build=$1
seconds=$2
corpus=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- mode1 mode2 name_check console_output key_input

for target in "$@"; do
  case $target in
    mode1 | mode2) dict=worksheet.dict ;;
    name_check) dict=names.dict ;;
    console_output | key_input) dict=console.dict ;;
    *)
      echo "$0: no fuzz target $target" >&2
      exit 2
      ;;
  esac
  mkdir -p "$corpus/$target" "$corpus/crashes"
  echo "== fuzz_$target for ${seconds}s"
  "$build/fuzz/fuzz_$target" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$here/$dict" -artifact_prefix="$corpus/crashes/$target-" \
    "$corpus/$target" "$build/fuzz/seeds/$target"
done
