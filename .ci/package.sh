#!/usr/bin/env bash
# Install and package check: builds the program in build-package/ (no tests needed), installs
# it into a temporary prefix and checks the installed files, makes the Debian package, unpacks
# it and runs the unpacked program on a copy of the sample, without a terminal. The load files
# of the installed, the packaged and the built program must be those of tests/golden/sample/.
#
# usage: .ci/package.sh [BUILD]
#   BUILD  a build directory of the default build type to package instead, its programs
#          built (CI gives the README's build/, which saves building them once more)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-package}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Every file the install puts under its prefix; a program or file added to the install rules
# joins this list. docs/ is installed whole, for the README links into it.
expected_files() {
  cat <<'EOF'
bin/kelvor
bin/kelvor-dict
share/bash-completion/completions/kelvor
share/bash-completion/completions/kelvor-dict
share/doc/kelvor/README.md
share/doc/kelvor/changelog.gz
share/doc/kelvor/copyright
share/doc/kelvor/examples/columns.dat
share/doc/kelvor/examples/forms.sel
share/doc/kelvor/examples/reports.sel
share/man/man1/kelvor-dict.1.gz
share/man/man1/kelvor.1.gz
EOF
  git ls-files docs | sed 's|^docs/|share/doc/kelvor/docs/|'
}

# The files under a directory, relative to it, one a line, sorted.
files_under() {
  (cd "$1" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort
}

same_list() {
  local what=$1 got=$2
  if ! diff -u <(expected_files | LC_ALL=C sort) "$got"; then
    echo "$what: not the files expected (- expected, + found)" >&2
    exit 1
  fi
}

# Runs a kelvor on a fresh copy of the sample, without a terminal.
run_on_sample() {
  local program=$1 dir=$2
  cp -r examples "$dir"
  (cd "$dir" && setsid -w "$program" </dev/null)
}

# The four load files of a run against those of another run or of the golden files.
same_load_files() {
  for file in kelvor1.dat kelvor2.dat forms.lod reports.lod; do
    cmp "$1/$file" "$2/$file"
  done
}

if [ $# -eq 0 ]; then
  cmake -S . -B "$build" -DKELVOR_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target kelvor kelvor-dict -j"$(nproc)"
version=$("$build"/kelvor --version)
version=${version#kelvor }

echo "---- cmake --install $build --prefix PREFIX"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
files_under "$scratch/prefix" >"$scratch/installed"
cat "$scratch/installed"
same_list "the install" "$scratch/installed"

echo "---- cpack -G DEB"
rm -f "$build"/kelvor_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/kelvor_"$version"_*.deb)
dpkg-deb -I "$package"
dpkg-deb -c "$package"
depends=$(dpkg-deb -f "$package" Depends)
case "$depends" in
  *libc6*libgvc6* | *libgvc6*libc6*) ;;
  *) echo "the package's dependencies were not computed (libc6, libgvc6): Depends: $depends" >&2; exit 1 ;;
esac
echo "---- lintian"
# Every error and warning fails the check. Run as root, as CI runs, lintian says so first:
# that line is no finding.
lintian --fail-on error,warning "$package" 2> >(grep -v 'running with root privileges' >&2)
changelog_version=$(zcat "$build/documentation/changelog.gz" | dpkg-parsechangelog -l - -S Version)
if [ "$changelog_version" != "$version" ]; then
  echo "the changelog's last entry is $changelog_version, the project's version $version" >&2
  exit 1
fi

dpkg-deb -x "$package" "$scratch/unpacked"
files_under "$scratch/unpacked/usr" >"$scratch/packaged"
same_list "the package" "$scratch/packaged"

echo "---- the built, the installed and the unpacked program on the sample"
run_on_sample "$PWD/$build/kelvor" "$scratch/run-built"
run_on_sample "$scratch/prefix/bin/kelvor" "$scratch/run-installed"
run_on_sample "$scratch/unpacked/usr/bin/kelvor" "$scratch/run-unpacked"
same_load_files "$scratch/run-built" tests/golden/sample
same_load_files "$scratch/run-installed" "$scratch/run-built"
same_load_files "$scratch/run-unpacked" "$scratch/run-built"
[ "$("$scratch/unpacked/usr/bin/kelvor" --version)" = "kelvor $version" ]
[ "$("$scratch/unpacked/usr/bin/kelvor-dict" --version)" = "kelvor-dict $version" ]
"$scratch/unpacked/usr/bin/kelvor-dict" -C "$scratch/run-unpacked" where-used CUSTID >/dev/null
echo "package $package: the same load files as the build's"
