#!/usr/bin/env bash
# Memory limit check: the program, built in build/, runs a listing set of N columns (default
# 1,000,000) under a limit of 256 MiB of virtual memory (prlimit --as) and must write exactly
# the load files of a run without the limit. Prints both runs' peak virtual and resident
# memory (VmPeak, VmHWM), read from /proc while the run goes.
#
# usage: .ci/limits.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."

columns=${1:-1000000}
limit=$((256 * 1024 * 1024))
program=$PWD/build/kelvor
generator=$PWD/build/bench/generate_listings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the command in the current directory without a terminal and prints its status and
# the last VmPeak and VmHWM seen before it ended (both only grow).
measure() {
  setsid -w "$@" </dev/null &
  local pid=$! peak=0 resident=0 values
  while kill -0 "$pid" 2>/dev/null; do
    # setsid runs the program in its own process, or in a child when it has to fork.
    for process in "$pid" $(pgrep -P "$pid" || true); do
      if values=$(awk '/^VmPeak|^VmHWM/ {print $2}' "/proc/$process/status" 2>/dev/null) &&
        [ -n "$values" ] && [ "$(cat "/proc/$process/comm" 2>/dev/null)" = kelvor ]; then
        read -r peak resident <<<"$(echo $values)"
      fi
    done
    sleep 0.002
  done
  local status=0
  wait "$pid" || status=$?
  echo "status $status, peak virtual memory ${peak} kB, peak resident ${resident} kB"
  return "$status"
}

echo "limits: generating $columns columns"
"$generator" "$columns" "$work/free" >/dev/null
cp -r "$work/free" "$work/limited"
load_files=(kelvor1.dat kelvor2.dat forms.lod reports.lod)

echo "limits: without a limit"
(cd "$work/free" && measure "$program")
echo "limits: under prlimit --as=$limit"
(cd "$work/limited" && measure prlimit --as="$limit" -- "$program")
for file in "${load_files[@]}"; do
  cmp "$work/free/$file" "$work/limited/$file"
done
echo "limits: the load files under the limit are those of the free run"
