#!/usr/bin/env bash
# Builds the update fuzzers with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs them.
#   run_fuzz.sh WORK_DIR replay        every stored corpus input once, then a fixed-seed run of
#                                      20000 inputs per target (what CTest runs; deterministic)
#   run_fuzz.sh WORK_DIR explore SECS  an exploratory run by hand; new inputs land in
#                                      WORK_DIR/found-<target> (copy the useful ones into corpus/)
set -euo pipefail
work=$1 mode=$2 seconds=${3:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
mkdir -p "$work"
sources=$(find "$root/tray/update/core" -name '*.cpp' | sort)
for target in manifest signature; do
  binary="$work/${target}_fuzzer"
  if [ ! -x "$binary" ] || [ -n "$(find "$root/tray/update/core" "$here" -name '*.[ch]*' -newer "$binary" -print -quit)" ]; then
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root" \
      $sources "$here/${target}_fuzzer.cpp" -o "$binary"
  fi
  corpus="$here/corpus/$target"
  case $mode in
    replay)
      "$binary" -runs=0 "$corpus"
      # A fresh, empty output folder: the run starts from the stored corpus only, so the same
      # seed walks the same inputs every time.
      rm -rf "$work/run-$target" && mkdir -p "$work/run-$target"
      "$binary" -seed=1 -runs=20000 -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/$target-" \
        "$work/run-$target" "$corpus"
      ;;
    explore)
      mkdir -p "$work/found-$target"
      "$binary" -max_total_time="$seconds" -max_len=65536 -artifact_prefix="$work/$target-" \
        "$work/found-$target" "$corpus"
      ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
  esac
done
