#!/usr/bin/env bash
# Thread checks: builds the program and the tests with ThreadSanitizer in build-tsan/, runs
# the tests of the code that splits its work among threads, draws on consoles beside each
# other or draws diagrams through Graphviz from several threads, then the program itself on a
# generated listing set large enough to be split, whose load files must be those of the normal build (build/, made first). Any report fails the
# run. CXX picks the compiler (default g++).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-tsan
cxx=${CXX:-g++}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export TSAN_OPTIONS=halt_on_error=1:log_path=$logs/tsan:suppressions=$PWD/.ci/tsan.supp

reports() {
  local found=1
  for report in "$logs"/tsan.*; do
    [ -e "$report" ] || continue
    found=0
    echo "---- $report"
    cat "$report"
  done
  return $found
}

# -O1, as for .ci/sanitize.sh: ThreadSanitizer's documentation asks for -O1 or more.
echo "threads: building $build with $cxx -fsanitize=thread -O1"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DKELVOR_SANITIZE=thread -DKELVOR_TESTS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O1 -g -DNDEBUG'
cmake --build "$build" -j"$(nproc)" --target kelvor generate_listings console_test workers_test pipeline_test \
  started_columns_test run_test table_diagram_test

status=0
for test in console_test workers_test pipeline_test started_columns_test run_test kelvor_dict/table_diagram_test; do
  echo "threads: $test"
  (cd "$build" && "./$test" --gtest_brief=1) || status=1
done

echo "threads: the program on 100,000 columns, split among threads"
work=$logs/listings
mkdir -p "$work"
"$build/bench/generate_listings" 100000 "$work" >/dev/null
(cd "$work" && "$OLDPWD/$build/kelvor" </dev/null) || status=1
for file in kelvor1.dat kelvor2.dat forms.lod reports.lod; do
  mv "$work/$file" "$work/$file.threads"
done
(cd "$work" && "$OLDPWD/build/kelvor" </dev/null) || status=1
for file in kelvor1.dat kelvor2.dat forms.lod reports.lod; do
  cmp "$work/$file" "$work/$file.threads" || status=1
done

if reports; then
  echo "threads: ThreadSanitizer reported the findings above" >&2
  status=1
fi
[ $status -eq 0 ] && echo "threads: no report"
exit $status
