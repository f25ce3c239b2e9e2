#!/usr/bin/env bash
# Builds and runs the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer).
#
#   scripts/fuzz.sh list
#   scripts/fuzz.sh ci      TARGET [WORK_DIR]           what CTest runs: deterministic
#   scripts/fuzz.sh explore TARGET [SECONDS] [JOBS]     by hand: random seed, growing corpus
#
# A target is a file `<name>.fuzz` beside the code it reads (found anywhere in the tree). It
# sets `harness` (the file with LLVMFuzzerTestOneInput), `sources` (what it links, paths
# from the repository root, globs allowed), optionally `link` (extra flags), `regressions` (a
# glob of crash inputs in the fixtures folder), `ci_runs` (mutations of the CI run) and
# `max_len`, and defines `make_seeds DIR`, which writes the seed corpus into DIR. Seeds are
# made by the function each time, never stored as binaries in the repository.
#
# ci: replays every regression input and every seed, then mutates `ci_runs` times from a
#     fixed seed with a fresh corpus, so two runs on the same tree do the same work. The
#     mutations guided by compared values are off there: those tables take in pointer
#     comparisons, whose outcome changes from run to run with the heap's addresses.
# explore: random seed, for SECONDS (default 600), keeping the corpus between runs in
#     build/fuzz/<target>/corpus; crashes land in build/fuzz/<target>/crashes. A crash found
#     goes into tests/findings as hex text (with a line in its README) and so into every CI
#     run; the shared fixtures folder holds the inputs handed to us from outside.
#
# Environment: TESSARON_MODELS_DIR, TESSARON_FIXTURES_DIR (defaults beside the checkout).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
models=${TESSARON_MODELS_DIR:-$root/../shared/models}
fixtures=${TESSARON_FIXTURES_DIR:-$root/../shared/fixtures}
findings=$root/tests/findings

find_targets() {
  find "$root" -name '*.fuzz' -not -path "$root/build/*" -not -path '*/.git/*' | sort
}

usage() {
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

load_target() {
  local name=$1 file
  file=$(find_targets | grep "/$name\.fuzz\$" | head -n 1 || true)
  [ -n "$file" ] || { echo "fuzz: no target '$name' (try: $0 list)" >&2; exit 2; }
  harness="" sources="" link="" regressions="" ci_runs=2000 max_len=4096
  # shellcheck disable=SC1090
  source "$file"
  target_dir=$(dirname "$file")
}

# Compiles the target into $work/fuzzer when any of its files (or a header next to them) is
# newer than the binary. Objects compile in parallel; the machine is shared, so at most four.
build_target() {
  local work=$1 src files=() dirs=() newer=0
  (cd "$root" && for src in $sources; do files+=("$root/$src"); done; printf '%s\n' "${files[@]}") > "$work/sources.txt"
  mapfile -t files < "$work/sources.txt"
  files+=("$root/$harness")
  for src in "${files[@]}"; do
    [ -f "$src" ] || { echo "fuzz: missing source $src" >&2; exit 2; }
    dirs+=("$(dirname "$src")")
  done
  if [ -x "$work/fuzzer" ]; then
    if [ -n "$(find "${dirs[@]}" "$target_dir" -maxdepth 1 \( -name '*.cpp' -o -name '*.h' -o -name '*.fuzz' \) -newer "$work/fuzzer" -print -quit)" ]; then
      newer=1
    fi
  else
    newer=1
  fi
  [ $newer -eq 1 ] || return 0
  echo "fuzz: building $work/fuzzer (${#files[@]} files)"
  rm -rf "$work/obj"
  mkdir -p "$work/obj"
  local jobs
  jobs=$(nproc)
  [ "$jobs" -le 4 ] || jobs=4
  printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c '
    src="$1"; obj="$2/obj/$(echo "$src" | md5sum | cut -c1-12).o"
    exec clang++ -std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
      -I"$3" -c "$src" -o "$obj"' _ {} "$work" "$root"
  # shellcheck disable=SC2086
  clang++ -fsanitize=fuzzer,address,undefined "$work"/obj/*.o $link -o "$work/fuzzer.new"
  mv "$work/fuzzer.new" "$work/fuzzer"
}

collect_regressions() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir"
  [ -n "$regressions" ] || return 0
  local f
  for f in "$fixtures"/$regressions; do
    [ -f "$f" ] && cp "$f" "$dir/"
  done
  # Our own findings, kept in the repository as hex text.
  for f in "$findings"/$regressions.hex; do
    [ -f "$f" ] && basenc --base16 -d "$f" > "$dir/$(basename "$f" .hex)"
  done
  return 0
}

cmd=${1:-}
case "$cmd" in
  list)
    for f in $(find_targets); do echo "$(basename "$f" .fuzz)  ${f#"$root"/}"; done
    ;;
  ci)
    [ $# -ge 2 ] || usage
    load_target "$2"
    work=${3:-$root/build/fuzz/$2}
    mkdir -p "$work"
    build_target "$work"
    collect_regressions "$work/regressions"
    rm -rf "$work/seeds" "$work/ci-corpus"
    mkdir -p "$work/seeds" "$work/ci-corpus"
    make_seeds "$work/seeds"
    echo "fuzz: $2: $(ls "$work/regressions" | wc -l) regression inputs, $(ls "$work/seeds" | wc -l) seeds, $ci_runs runs from seed 1"
    # The inputs are named one by one, in a fixed order: libFuzzer sorts what it loads by size
    # only, so inputs of equal size would otherwise keep the order in which the folder lists
    # them, which differs from machine to machine. New inputs go to the fresh folder.
    inputs=$(find "$work/regressions" "$work/seeds" -type f | LC_ALL=C sort | paste -sd, -)
    # Without address randomisation where the system allows it: some of the model runtime's
    # coverage still follows the heap's addresses (see the runtime's notes), and a run must
    # not find more or less by where the heap landed.
    fixed_addresses=()
    if setarch "$(uname -m)" -R true 2>/dev/null; then fixed_addresses=(setarch "$(uname -m)" -R); fi
    "${fixed_addresses[@]}" "$work/fuzzer" "$work/ci-corpus" -seed_inputs="$inputs" -seed=1 -runs="$ci_runs" -use_cmp=0 \
      -max_len="$max_len" -rss_limit_mb=4096 -timeout=60 -print_final_stats=1 -artifact_prefix="$work/"
    ;;
  explore)
    [ $# -ge 2 ] || usage
    load_target "$2"
    seconds=${3:-600}
    jobs=${4:-1}
    work=$root/build/fuzz/$2
    mkdir -p "$work/corpus" "$work/crashes" "$work/seeds"
    build_target "$work"
    collect_regressions "$work/regressions"
    make_seeds "$work/seeds"
    extra=()
    [ "$jobs" -le 1 ] || extra=(-fork="$jobs" -ignore_crashes=1)
    set +e
    "$work/fuzzer" "$work/corpus" "$work/regressions" "$work/seeds" -seed=0 -max_total_time="$seconds" \
      -max_len="$max_len" -rss_limit_mb=4096 -timeout=60 -print_final_stats=1 -artifact_prefix="$work/crashes/" "${extra[@]}"
    status=$?
    set -e
    found=$(find "$work/crashes" -type f | wc -l)
    echo "fuzz: $2: $found input(s) in $work/crashes"
    [ "$found" -eq 0 ] || echo "fuzz: store each as hex in $findings (xxd -p -u; a README line) so that CI replays it"
    exit $status
    ;;
  *)
    usage
    ;;
esac
