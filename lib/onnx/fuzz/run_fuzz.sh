#!/usr/bin/env bash
# Builds the model fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it for a fixed time on a corpus seeded with the DeepFilterNet 3 graphs and ONNX's
# backend test models.
#   run_fuzz.sh WORK_DIR SECONDS MODELS_DIR
set -euo pipefail
work=$1
seconds=$2
models=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
mkdir -p "$work/corpus" "$work/seeds"
sources=$(find "$root/lib/onnx" -name '*.cpp' -not -path '*/tests/*' -not -path '*/fuzz/*' | sort)
if [ ! -x "$work/model_fuzzer" ] || [ -n "$(find "$root/lib/onnx" -name '*.[ch]*' -newer "$work/model_fuzzer" -print -quit)" ]; then
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root" \
    $sources "$here/model_fuzzer.cpp" -o "$work/model_fuzzer"
fi
cp "$models"/deepfilternet3/*.onnx "$work/seeds/"
if [ -d /usr/share/libonnx-testdata/data/node ]; then
  for d in /usr/share/libonnx-testdata/data/node/test_{conv,convtranspose,gru,slice,pad,reshape,gather,einsum,concat,transpose}*; do
    [ -f "$d/model.onnx" ] && cp "$d/model.onnx" "$work/seeds/$(basename "$d").onnx"
  done
fi
# The corpus grows across runs; the seeds are read alongside it.
"$work/model_fuzzer" "$work/corpus" "$work/seeds" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=20 \
  -max_len=4000000 -print_final_stats=1 -artifact_prefix="$work/"
