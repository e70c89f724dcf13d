#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets in build-fuzz/ with clang++ and runs each for a
# bounded time, as many at once as there are cores, on a copy of its seed corpus
# (fuzz/corpus/<target>/), so that the repository stays as it is. A finding (a crash, a
# sanitizer report, a leak, a broken check of the load files or the screen, a hang, running
# out of memory) fails the run; its input is kept in build-fuzz/findings/. FUZZ_SECONDS sets
# the time per target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-fuzz
seconds=${FUZZ_SECONDS:-60}
targets=(column_listing_fuzzer selection_fuzzer load_records_fuzzer dict_outputs_fuzzer)
findings=$PWD/$build/findings
# The corpus copies and the targets' scratch directories (left behind by a crash) go in
# one directory, in memory where possible, that goes when the script ends.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "fuzz: building ${targets[*]} in $build with clang++"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DKELVOR_FUZZ=ON -DKELVOR_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
mkdir -p "$findings"

# Runs one target on a copy of its seeds; its output goes to its log, its exit status to
# $work/$target.status.
fuzz_one() {
  local target=$1 status=0
  TMPDIR=$work "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$work/$target" >"$work/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/$target.status"
}

# Each target runs on one core: as many side by side as there are cores, which gives each the
# same time as one after the other, in a fraction of the wall time.
jobs=$(nproc)
for target in "${targets[@]}"; do
  cp -r "fuzz/corpus/$target" "$work/$target"
  while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  echo "fuzz: $target for $seconds s on a copy of fuzz/corpus/$target ($(ls "$work/$target" | wc -l) seeds)"
  fuzz_one "$target" &
done
wait

status=0
for target in "${targets[@]}"; do
  log=$work/$target.log
  if [ "$(cat "$work/$target.status")" != 0 ]; then
    tail -n 80 "$log"
    echo "fuzz: $target: FINDING; the input is in $findings/" >&2
    status=1
    continue
  fi
  # The last status line carries the coverage reached (cov: edges, ft: features).
  grep -E '^#[0-9]+' "$log" | tail -n 1
  edges=$(sed -n 's/^INFO: Loaded 1 modules *(\([0-9]*\) inline.*/\1/p' "$log")
  cov=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -n 's/.* cov: \([0-9]*\) .*/\1/p')
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  echo "fuzz: $target: no finding; $runs runs, $rate exec/s, $cov of $edges edges covered," \
    "peak RSS $rss MB"
done
if [ $status -ne 0 ]; then
  echo "fuzz: FAILED" >&2
  exit 1
fi
echo "fuzz: no finding"
