#!/usr/bin/env bash
# The kelvor-dict benchmark. Generates a listing set of N columns, runs kelvor on it for the
# four load files, then, alternating over several repetitions:
#   dict      kelvor-dict sqlite -o dict.db
#   shell     the sqlite3 shell's own .import of the same four files into tables of the same
#             shape (the same columns, the rowid as seq, the same indexes), with the same
#             journal and sync settings as kelvor-dict
#   where     kelvor-dict where-used NAME, for a name in the middle of the column load file
# and, once each, kelvor-dict markdown, dot, dot --table and diff (the commands that hold the
# whole dictionary), and every table's diagram as SVG (bench/diagram_times).
# Every run is measured by /usr/bin/time -v: wall time and peak memory. The databases must hold
# the rows the load files have: a broken run stops the benchmark.
#
# usage: bench/dict_run.sh [--smoke] [--reps R] [--build DIR] [--out DIR] [--keep] [N]
#   N          columns (default 1000000; --smoke: 20000)
#   --smoke    quick check for CI: N = 20000, 1 repetition, times are not judged
#   --reps R   repetitions of each timed command (default 3)
#   --build    the build directory with kelvor, kelvor-dict and the generator (default build)
#   --out DIR  where the files go (default bench/out, git-ignored)
#   --keep     leave the generated files behind
# Targets (outside --smoke): dict no slower than shell; where-used under 1 s; peak memory of
# sqlite and where-used at most 400 bytes a column, of markdown, dot and diff at most 300.
# Exit status: 0 all well; 1 a broken run or a set-up problem; 3 a target was missed.
#
# Figures at N = 1000000 (15 cores, Debian 12, SQLite 3.40.1; median of 3, markdown, dot and
# diff once):
#   kelvor-dict sqlite 10.7 s, 165 MB peak (173 bytes a column);
#   sqlite3 shell .import 14.4 s, 135 MB; where-used 0.24 s, 5 MB;
#   markdown 10.5 s, 227 MB (238 bytes a column); dot 2.7 s, 194 MB (204);
#   diff of a run with itself 4.4 s, 268 MB (281).
# The build before the dictionary kept each text once, in the same session: sqlite 11.4 s,
# 165 MB; markdown 15.0 s, 850 MB; dot 10.7 s, 979 MB; diff 5.7 s, 873 MB.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
smoke=0 reps="" columns="" build="" out="" keep=0

die() {
  echo "bench/dict_run.sh: $*" >&2
  exit 1
}

while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --reps) reps=${2:?--reps needs a number}; shift ;;
    --build) build=${2:?--build needs a directory}; shift ;;
    --out) out=${2:?--out needs a directory}; shift ;;
    --keep) keep=1 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    [0-9]*) columns=$1 ;;
    *) die "unknown argument '$1' (see --help)" ;;
  esac
  shift
done
if [ "$smoke" = 1 ]; then
  columns=${columns:-20000} reps=${reps:-1}
fi
columns=${columns:-1000000} reps=${reps:-3}
[[ "$columns" =~ ^[0-9]+$ && "$columns" -ge 4 ]] || die "N must be a whole number of at least 4"
[[ "$reps" =~ ^[0-9]+$ && "$reps" -ge 1 ]] || die "--reps must be at least 1"

build=$(cd "${build:-$repo/build}" 2>/dev/null && pwd) || die "no build directory: build first"
kelvor=$build/kelvor dict=$build/kelvor_dict/kelvor-dict generator=$build/bench/generate_listings
for program in "$kelvor" "$dict" "$generator" "$build/bench/diagram_times"; do
  [ -x "$program" ] || die "no program at $program: build it first (cmake --build build)"
done
[ -x /usr/bin/time ] || die "/usr/bin/time is missing (Debian package time)"
for tool in sqlite3 setsid; do
  command -v "$tool" >/dev/null || die "$tool is missing (Debian packages sqlite3, util-linux)"
done

out=${out:-$repo/bench/out}
mkdir -p "$out"
work=$(mktemp -d "$(cd "$out" && pwd)/dict.XXXXXX")
cleanup() { if [ "$keep" = 0 ]; then rm -rf "$work"; fi; }
trap cleanup EXIT
cd "$work"

"$generator" "$columns" . || die "the generator failed"
setsid "$kelvor" </dev/null >kelvor.out 2>&1 || die "kelvor failed: $(cat kelvor.out)"
for file in kelvor1.dat kelvor2.dat forms.lod reports.lod; do
  [ -s "$file" ] || die "kelvor wrote no $file"
done
rows() { wc -l <"$1" | tr -d ' '; }
column_rows=$(rows kelvor1.dat) table_rows=$(rows kelvor2.dat)
form_rows=$(rows forms.lod) report_rows=$(rows reports.lod)
load_bytes=$(cat kelvor1.dat kelvor2.dat forms.lod reports.lod | wc -c)
name=$(sed -n "$((column_rows / 2 + 1))p" kelvor1.dat | cut -c2-9 | sed 's/ *$//')

cat >shell.sql <<'SQL'
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
PRAGMA locking_mode = EXCLUSIVE;
PRAGMA cache_size = -65536;
CREATE TABLE columns(name TEXT, type TEXT, length INTEGER, expression TEXT);
CREATE TABLE column_tables(column_name TEXT, table_name TEXT, key TEXT);
CREATE TABLE form_columns(form TEXT, column_name TEXT);
CREATE TABLE report_columns(report TEXT, column_name TEXT);
.import --csv kelvor1.dat columns
.import --csv kelvor2.dat column_tables
.import --csv forms.lod form_columns
.import --csv reports.lod report_columns
CREATE INDEX columns_name ON columns(name);
CREATE INDEX column_tables_column_name ON column_tables(column_name);
CREATE INDEX column_tables_table_name ON column_tables(table_name);
CREATE INDEX form_columns_column_name ON form_columns(column_name);
CREATE INDEX report_columns_column_name ON report_columns(column_name);
SQL

# One measured run: "seconds peak-KB" from /usr/bin/time -v.
measure() { # what command...
  local what=$1 status=0
  shift
  /usr/bin/time -v -o "$what.time" "$@" >"$what.out" 2>"$what.err" || status=$?
  local seconds rss
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
    for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$what.time")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$what.time")
  echo "$status $seconds $rss"
}

count() { sqlite3 "$1" "SELECT count(*) FROM $2"; }

check_database() { # file what
  [ "$(count "$1" columns)" = "$column_rows" ] || die "$2: columns has $(count "$1" columns) rows, $column_rows expected"
  [ "$(count "$1" column_tables)" = "$table_rows" ] || die "$2: column_tables has the wrong row count"
  [ "$(count "$1" form_columns)" = "$form_rows" ] || die "$2: form_columns has the wrong row count"
  [ "$(count "$1" report_columns)" = "$report_rows" ] || die "$2: report_columns has the wrong row count"
}

declare -A times peaks
record() { # what status seconds rss
  [ "$2" -le 1 ] || die "$1 exited with status $2: $(head -c 300 "$1.err")"
  times[$1]="${times[$1]:-} $3"
  local peak=${peaks[$1]:-0}
  [ "$4" -gt "$peak" ] && peak=$4
  peaks[$1]=$peak
}

for ((rep = 1; rep <= reps; rep++)); do
  rm -f dict.db shell.db
  read -r status seconds rss < <(measure dict "$dict" sqlite -o dict.db)
  record dict "$status" "$seconds" "$rss"
  check_database dict.db "kelvor-dict sqlite"
  read -r status seconds rss < <(measure shell sqlite3 -batch shell.db -init shell.sql .quit)
  record shell "$status" "$seconds" "$rss"
  check_database shell.db "the sqlite3 shell"
  read -r status seconds rss < <(measure where "$dict" where-used "$name")
  [ "$status" = 0 ] || die "where-used $name exited with status $status"
  record where "$status" "$seconds" "$rss"
done
read -r status seconds rss < <(measure markdown "$dict" markdown -o dict.md)
record markdown "$status" "$seconds" "$rss"
read -r status seconds rss < <(measure dot "$dict" dot -o dict.dot)
record dot "$status" "$seconds" "$rss"
table=$(sed -n "$((table_rows / 2 + 1))p" kelvor2.dat | cut -c13-20 | sed 's/ *$//')
read -r status seconds rss < <(measure table "$dict" dot --table "$table" -o table.dot)
record table "$status" "$seconds" "$rss"
mkdir -p again && ln -sf ../kelvor1.dat ../kelvor2.dat ../forms.lod ../reports.lod again/
read -r status seconds rss < <(measure diff "$dict" diff . again)
[ "$status" = 0 ] || die "diff of a run with itself found changes"
record diff "$status" "$seconds" "$rss"
shell_warnings=$(grep -c . shell.err || true)

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
per_column() { awk -v kb="$1" -v n="$columns" 'BEGIN { printf "%.0f", kb * 1024 / n }'; }

echo "kelvor-dict benchmark: N = $columns columns ($column_rows column, $table_rows table," \
  "$form_rows form, $report_rows report records; $load_bytes bytes of load files), $reps repetitions"
printf '  %-34s %10s %12s %14s\n' "command" "median s" "peak RSS MB" "bytes/column"
for what in dict shell where markdown dot table diff; do
  case $what in
    dict) label="kelvor-dict sqlite" ;;
    shell) label="sqlite3 shell .import" ;;
    where) label="kelvor-dict where-used $name" ;;
    markdown) label="kelvor-dict markdown" ;;
    dot) label="kelvor-dict dot" ;;
    table) label="kelvor-dict dot --table $table" ;;
    diff) label="kelvor-dict diff (run with itself)" ;;
  esac
  printf '  %-34s %10s %12.1f %14s\n' "$label" "$(echo "${times[$what]}" | median)" \
    "$(awk -v kb="${peaks[$what]}" 'BEGIN { print kb / 1024 }')" "$(per_column "${peaks[$what]}")"
done
echo "  the shell's .import warned $shell_warnings times (the load files' unescaped quotes)"
# Every table's diagram as SVG in the ring, and a spread of them by Graphviz's libgvc.
"$build/bench/diagram_times" . --graphviz-tables "$([ "$smoke" = 1 ] && echo 20 || echo 200)" |
  sed 's/^/  diagrams: /' || die "bench/diagram_times failed"

if [ "$smoke" = 1 ]; then
  echo "bench/dict_run.sh: smoke run sound (times not judged)"
  exit 0
fi
dict_time=$(echo "${times[dict]}" | median) shell_time=$(echo "${times[shell]}" | median)
where_time=$(echo "${times[where]}" | median)
missed=0
awk -v a="$dict_time" -v b="$shell_time" 'BEGIN { exit !(a <= b) }' ||
  { echo "target missed: kelvor-dict sqlite ($dict_time s) is slower than the shell ($shell_time s)"; missed=1; }
awk -v a="$where_time" 'BEGIN { exit !(a < 1) }' ||
  { echo "target missed: where-used took $where_time s"; missed=1; }
for what in dict:400 where:400 markdown:300 dot:300 table:300 diff:300; do
  limit=${what#*:} what=${what%:*}
  [ "$(per_column "${peaks[$what]}")" -le "$limit" ] ||
    { echo "target missed: $what used $(per_column "${peaks[$what]}") bytes a column"; missed=1; }
done
if [ "$missed" = 1 ]; then exit 3; fi
echo "bench/dict_run.sh: every target met"
