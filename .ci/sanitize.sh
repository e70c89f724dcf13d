#!/usr/bin/env bash
# Sanitizer run: builds the programs and the whole test suite with AddressSanitizer, leak
# checking included, and UndefinedBehaviorSanitizer in build-asan/, and runs every test.
# Any report fails the run, also one from a process whose test did not look at its standard
# error: reports go to files, which must stay absent (with clang++ ASan's reports go to the
# ubsan files, its runtime taking log_path from UBSAN_OPTIONS last). CXX picks the compiler
# (default g++). SANITIZE_WERROR=ON makes warnings errors and builds every target, the
# benchmarks too (CI's clang++ warnings check); otherwise only what the tests run is built.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-asan
cxx=${CXX:-g++}
sanitizers=address,undefined
start=$SECONDS
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:log_path=$logs/asan
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$logs/ubsan
# What Graphviz's library and fontconfig allocate for the process's lifetime is theirs, not a
# leak of ours: .ci/leak-suppressions.txt names those libraries.
export LSAN_OPTIONS=suppressions=$PWD/.ci/leak-suppressions.txt:print_suppressions=0

reports() {
  local found=1
  for report in "$logs"/asan.* "$logs"/ubsan.*; do
    [ -e "$report" ] || continue
    found=0
    echo "---- $report"
    cat "$report"
  done
  return $found
}

# Without a working LeakSanitizer (it needs ptrace, which some containers deny) "no leak"
# would mean nothing: a deliberate leak must be reported first.
echo "sanitize: checking that LeakSanitizer reports a deliberate leak ($cxx)"
mkdir "$logs/canary"
cat >"$logs/canary/leak.cc" <<'CANARY'
#include <cstdlib>
void* volatile kept;
__attribute__((noinline)) void lose() { kept = std::malloc(64); kept = nullptr; }
int main() { lose(); }
CANARY
"$cxx" -g -fsanitize=$sanitizers "$logs/canary/leak.cc" -o "$logs/canary/leak"
if ASAN_OPTIONS=detect_leaks=1:log_path=$logs/asan "$logs/canary/leak" ||
  ! grep -qs 'detected memory leaks' "$logs"/asan.* "$logs"/ubsan.*; then
  echo "sanitize: LeakSanitizer does not work here, so leaks would go unseen" >&2
  exit 1
fi
rm -f "$logs"/asan.* "$logs"/ubsan.*

werror=${SANITIZE_WERROR:-OFF}
targets=(--target kelvor_test_programs)
[ "$werror" = OFF ] || targets=()
# -O1, as the sanitizers' own documentation advises: reports as good as at -O2, in about half
# the build time.
echo "sanitize: building $build with $cxx -fsanitize=$sanitizers -O1, warnings as errors $werror"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DKELVOR_SANITIZE=$sanitizers -DKELVOR_TESTS=ON \
  -DKELVOR_WERROR="$werror" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O1 -g -DNDEBUG'
cmake --build "$build" -j"$(nproc)" "${targets[@]}"

echo "sanitize: running the tests with ASAN_OPTIONS=$ASAN_OPTIONS UBSAN_OPTIONS=$UBSAN_OPTIONS"
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=1
if reports; then
  echo "sanitize: the sanitizers reported the findings above" >&2
  status=1
fi
if [ $status -ne 0 ]; then
  echo "sanitize: FAILED after $((SECONDS - start)) s" >&2
  exit 1
fi
echo "sanitize: all tests passed, no sanitizer report, no leak ($((SECONDS - start)) s)"
