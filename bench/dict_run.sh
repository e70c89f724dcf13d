#!/usr/bin/env bash
# The kelvor-dict benchmark: each command against its floor, in one run. Generates a listing
# set of N columns and runs kelvor on it for the four load files, then, alternating over the
# repetitions (each command beside its floor, so that both see the same machine):
#   read       bench/io_floor reading the four load files in 4 MiB blocks (where-used's floor)
#   where      kelvor-dict where-used NAME, for a name in the middle of the column load file
#   sqlite     kelvor-dict sqlite -o dict.db
#   sqlite_floor  bench/sqlite_floor: the same tables, the same rows inserted with prepared
#             statements and the same settings, then the same indexes (SQLite's C API, plainly)
#   markdown   kelvor-dict markdown -o dict.md; markdown_floor: the four files read, as many
#             bytes as dict.md holds written
#   dot        kelvor-dict dot -o dict.dot; dot_floor: the same for dict.dot
#   json       kelvor-dict json -o dict.json; json_floor: the four files read, as many bytes as
#             dict.json holds written
#   lint       kelvor-dict lint --format json (status 0 or 1: findings are its answer), against
#             where-used, which parses every record of the four files and keeps nothing
#   table      kelvor-dict dot --table TABLE, for a table in the middle of the table load file
#   html       kelvor-dict html -o site (the previous site removed first, untimed); html_floor:
#             the four files read, as many bytes as the site's files hold written to one file
#   diff       kelvor-dict diff . again (a run against its copy); diff_floor: the eight files
#             read
#   progress   kelvor-dict --progress=always sqlite (the line drawn into a file) against sqlite,
#             and on a pseudo-terminal (script(1)) --progress=auto against --progress=never
# and, once, every table's diagram as SVG (bench/diagram_times).
# Every run is timed by the shell (microseconds) and its peak memory taken from
# /usr/bin/time -v. A command's output and its floor's file are removed before they run
# (untimed): neither pays for freeing an earlier, larger file (the site's floor writes 6 GB).
# The databases must hold the rows the load files have, diff must find no change, and every
# output must be the first repetition's: a broken run stops the benchmark.
#
# usage: bench/dict_run.sh [--smoke] [--reps R] [--build DIR] [--out DIR] [--keep] [N]
#   N          columns (default 1000000; --smoke: 20000)
#   --smoke    quick check for CI: N = 20000, 1 repetition, times are not judged
#   --reps R   repetitions (default 3)
#   --build    the build directory with kelvor, kelvor-dict, the generator and the floors
#              (default build)
#   --out DIR  where the files go (default bench/out, git-ignored)
#   --keep     leave the generated files behind
# Targets (outside --smoke), each a ratio of medians: diff / its floor at most 10; markdown
# and dot / their floors at most 5; json / its floor at most 5; lint / where-used at most 10;
# where-used / its floor at most 3; sqlite / the SQLite
# floor at most 0.8; html / its floor at most 10; the progress line at most 1.01 of the run
# without it, on a terminal and off one. Peak memory: dot at most 250 bytes a column,
# markdown, dot --table, diff, json and lint 300, sqlite and where-used 400, html 450. The site: no page
# over 1 MiB, and at most one file for each table, form and report and one for every 250 names
# besides. With Chromium, chromium-driver and python3-selenium there, the largest page's load
# and a search's answer are timed in the browser too.
# Exit status: 0 all well; 1 a broken run or a set-up problem; 3 a target was missed.
# The figures measured are in docs/performance.md.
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
io_floor=$build/bench/io_floor sqlite_floor=$build/bench/sqlite_floor
for program in "$kelvor" "$dict" "$generator" "$io_floor" "$sqlite_floor" "$build/bench/diagram_times"; do
  [ -x "$program" ] || die "no program at $program: build it first (cmake --build build)"
done
[ -x /usr/bin/time ] || die "/usr/bin/time is missing (Debian package time)"
for tool in sqlite3 setsid cmp script; do
  command -v "$tool" >/dev/null || die "$tool is missing (Debian packages sqlite3, util-linux, diffutils, bsdutils)"
done

out=${out:-$repo/bench/out}
mkdir -p "$out"
work=$(mktemp -d "$(cd "$out" && pwd)/dict.XXXXXX")
cleanup() { if [ "$keep" = 0 ]; then rm -rf "$work"; fi; }
trap cleanup EXIT
cd "$work"

"$generator" "$columns" . || die "the generator failed"
setsid "$kelvor" </dev/null >kelvor.out 2>&1 || die "kelvor failed: $(cat kelvor.out)"
loads=(kelvor1.dat kelvor2.dat forms.lod reports.lod)
for file in "${loads[@]}"; do
  [ -s "$file" ] || die "kelvor wrote no $file"
done
rows() { wc -l <"$1" | tr -d ' '; }
column_rows=$(rows kelvor1.dat) table_rows=$(rows kelvor2.dat)
form_rows=$(rows forms.lod) report_rows=$(rows reports.lod)
load_bytes=$(cat "${loads[@]}" | wc -c)
name=$(sed -n "$((column_rows / 2 + 1))p" kelvor1.dat | cut -c2-9 | sed 's/ *$//')
table=$(sed -n "$((table_rows / 2 + 1))p" kelvor2.dat | cut -c13-20 | sed 's/ *$//')
mkdir -p again && ln -sf ../kelvor1.dat ../kelvor2.dat ../forms.lod ../reports.lod again/

# Microseconds since the epoch, without starting a process.
now() { local t=${EPOCHREALTIME/[.,]/}; echo "$t"; }

# One measured run: "status microseconds peak-KiB"; its output in WHAT.out, errors in WHAT.err.
measure() { # what command...
  local what=$1 status=0 start end
  shift
  start=$(now)
  /usr/bin/time -v -o "$what.time" "$@" >"$what.out" 2>"$what.err" || status=$?
  end=$(now)
  echo "$status $((end - start)) $(awk -F': ' '/Maximum resident set size/ { print $2 }' "$what.time")"
}

count() { sqlite3 "$1" "SELECT count(*) FROM $2"; }

check_database() { # file what
  local table want
  for table in columns:$column_rows column_tables:$table_rows form_columns:$form_rows \
    report_columns:$report_rows expression_uses:$(wc -l <uses.tsv); do
    want=${table#*:} table=${table%:*}
    [ "$(count "$1" "$table")" = "$want" ] || die "$2: $table has $(count "$1" "$table") rows, $want expected"
  done
}

# The first repetition's output is the reference; every later one must be the same bytes.
check_same() { # file what
  if [ ! -f "$1.first" ]; then
    cp "$1" "$1.first"
  else
    cmp -s "$1" "$1.first" || die "$2 wrote other bytes than in its first run"
  fi
}

declare -A times peaks
record() { # what status microseconds rss
  [ "$2" = 0 ] || die "$1 exited with status $2: $(head -c 300 "$1.err")"
  times[$1]="${times[$1]:-} $3"
  local peak=${peaks[$1]:-0}
  [ "$4" -gt "$peak" ] && peak=$4
  peaks[$1]=$peak
}
run() { # what command...
  local what=$1 status micros rss
  read -r status micros rss < <(measure "$@")
  record "$what" "$status" "$micros" "$rss"
}
bytes_of() { wc -c <"$1" | tr -d ' '; }

for ((rep = 1; rep <= reps; rep++)); do
  run read "$io_floor" "${loads[@]}"
  run where "$dict" where-used "$name"
  check_same where.out "kelvor-dict where-used"
  rm -f dict.db floor.db
  run sqlite "$dict" sqlite -o dict.db
  [ -f uses.tsv ] || sqlite3 -separator $'\t' dict.db "SELECT column_name, used_by FROM expression_uses" >uses.tsv
  check_database dict.db "kelvor-dict sqlite"
  run sqlite_floor "$sqlite_floor" floor.db uses.tsv "${loads[@]}"
  check_database floor.db "bench/sqlite_floor"
  for what in markdown:md dot:dot; do
    local_name=dict.${what#*:} what=${what%:*}
    rm -f "$local_name" floor.out
    run "$what" "$dict" "$what" -o "$local_name"
    check_same "$local_name" "kelvor-dict $what"
    run "${what}_floor" "$io_floor" --write floor.out "$(bytes_of "$local_name")" "${loads[@]}"
  done
  rm -f dict.json floor.out
  run json "$dict" json -o dict.json
  check_same dict.json "kelvor-dict json"
  run json_floor "$io_floor" --write floor.out "$(bytes_of dict.json)" "${loads[@]}"
  # Findings make the status 1; 2 or more is a failure.
  run lint sh -c '"$0" lint --format json; [ $? -le 1 ]' "$dict"
  check_same lint.out "kelvor-dict lint"
  run table "$dict" dot --table "$table" -o table.dot
  check_same table.dot "kelvor-dict dot --table"
  rm -rf site floor.out
  run html "$dict" html -o site
  find site -type f -printf '%P %s\n' | sort >site.list
  check_same site.list "kelvor-dict html"
  run html_floor "$io_floor" --write floor.out "$(awk '{ n += $2 } END { printf "%.0f", n }' site.list)" "${loads[@]}"
  run diff "$dict" diff . again
  [ ! -s diff.out ] || die "diff of a run with its copy found changes: $(head -c 300 diff.out)"
  run diff_floor "$io_floor" "${loads[@]}" "${loads[@]/#/again/}"
  rm -f dict.db
  run progress "$dict" --progress=always sqlite -o dict.db
  grep -q 'inserting table records' progress.err || [ "$smoke" = 1 ] ||
    die "kelvor-dict --progress=always drew no progress line"
  for mode in auto never; do
    rm -f dict.db
    run "tty_$mode" script -qec "$(printf '%q ' "$dict" --progress=$mode sqlite -o dict.db)" /dev/null
  done
done

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
spread() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo / 1e6, hi / 1e6 }'; }
per_column() { awk -v kb="$1" -v n="$columns" 'BEGIN { printf "%.0f", kb * 1024 / n }'; }
declare -A med
for what in "${!times[@]}"; do med[$what]=$(median <<<"${times[$what]}"); done

echo "kelvor-dict benchmark: N = $columns columns ($column_rows column, $table_rows table," \
  "$form_rows form, $report_rows report records; $load_bytes bytes of load files), $reps repetitions"
echo "machine: $(nproc) CPUs (nproc); source tree at $(git -C "$repo" describe --always --dirty 2>/dev/null || echo "an unknown commit")"
printf '  %-34s %9s %15s %12s %8s\n' "command" "median s" "min-max s" "peak RSS MB" "B/column"
line() { # what label
  printf '  %-34s %9.3f %15s %12.1f %8s\n' "$2" "$(awk -v t="${med[$1]}" 'BEGIN { print t / 1e6 }')" \
    "$(spread <<<"${times[$1]}")" "$(awk -v kb="${peaks[$1]}" 'BEGIN { print kb / 1024 }')" \
    "$(per_column "${peaks[$1]}")"
}
line sqlite "kelvor-dict sqlite"
line sqlite_floor "bench/sqlite_floor"
line where "kelvor-dict where-used $name"
line read "bench/io_floor: the 4 files read"
line markdown "kelvor-dict markdown"
line markdown_floor "  floor: read, $(bytes_of dict.md) B written"
line dot "kelvor-dict dot"
line dot_floor "  floor: read, $(bytes_of dict.dot) B written"
line json "kelvor-dict json"
line json_floor "  floor: read, $(bytes_of dict.json) B written"
line lint "kelvor-dict lint ($(grep -c '"rule"' lint.out) findings)"
line table "kelvor-dict dot --table $table"
site_bytes=$(awk '{ n += $2 } END { printf "%.0f", n }' site.list) site_files=$(wc -l <site.list)
line html "kelvor-dict html ($site_files files)"
line html_floor "  floor: read, $site_bytes B written"
line diff "kelvor-dict diff (run and its copy)"
line diff_floor "  floor: the 8 files read"
line progress "kelvor-dict --progress=always sqlite"
line tty_auto "  on a terminal, --progress=auto"
line tty_never "  on a terminal, --progress=never"
echo

missed=0
judge() { # label ratio-or-figure target how
  local verdict
  if [ "$smoke" = 1 ]; then
    verdict="(smoke run: not judged)"
  elif awk -v a="$2" -v b="$3" 'BEGIN { exit !(a <= b) }'; then
    verdict=met
  else
    verdict=MISSED missed=1
    echo "bench/dict_run.sh: target missed: $1 is $2, at most $3 wanted" >&2
  fi
  printf '  %-44s %8s   (target <= %s; %s)  %s\n' "$1" "$2" "$3" "$4" "$verdict"
}
ratio() { awk -v a="${med[$1]}" -v b="${med[$2]}" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
fastest() { tr ' ' '\n' | sed '/^$/d' | sort -g | head -1; }
fastest_ratio() { awk -v a="$(fastest <<<"${times[$1]}")" -v b="$(fastest <<<"${times[$2]}")" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
echo "ratios of medians, each command against its floor (of the fastest runs: diff $(fastest_ratio diff diff_floor)," \
  "markdown $(fastest_ratio markdown markdown_floor), dot $(fastest_ratio dot dot_floor)," \
  "where-used $(fastest_ratio where read), sqlite $(fastest_ratio sqlite sqlite_floor)):"
judge "kelvor-dict diff / its floor" "$(ratio diff diff_floor)" 10 "the 8 load files read"
judge "kelvor-dict markdown / its floor" "$(ratio markdown markdown_floor)" 5 "read, output's bytes written"
judge "kelvor-dict dot / its floor" "$(ratio dot dot_floor)" 5 "read, output's bytes written"
judge "kelvor-dict json / its floor" "$(ratio json json_floor)" 5 "read, output's bytes written"
judge "kelvor-dict lint / where-used" "$(ratio lint where)" 10 "the 4 load files parsed"
judge "kelvor-dict where-used / its floor" "$(ratio where read)" 3 "the 4 load files read"
judge "kelvor-dict sqlite / bench/sqlite_floor" "$(ratio sqlite sqlite_floor)" 0.8 "prepared inserts, then indexes"
judge "kelvor-dict html / its floor" "$(ratio html html_floor)" 10 "read, the site's bytes written"
judge "progress line off a terminal / sqlite" "$(ratio progress sqlite)" 1.01 "the line drawn"
judge "progress line on a terminal / without" "$(ratio tty_auto tty_never)" 1.01 "script(1)'s terminal"
echo "peak memory, bytes a column:"
judge "kelvor-dict dot" "$(per_column "${peaks[dot]}")" 250 "maximum resident set size / N"
judge "kelvor-dict markdown" "$(per_column "${peaks[markdown]}")" 300 "the same"
judge "kelvor-dict dot --table" "$(per_column "${peaks[table]}")" 300 "the same"
judge "kelvor-dict diff" "$(per_column "${peaks[diff]}")" 300 "the same, both runs held"
judge "kelvor-dict json" "$(per_column "${peaks[json]}")" 300 "the same"
judge "kelvor-dict lint" "$(per_column "${peaks[lint]}")" 300 "the same"
judge "kelvor-dict sqlite" "$(per_column "${peaks[sqlite]}")" 400 "the same"
judge "kelvor-dict where-used" "$(per_column "${peaks[where]}")" 400 "the same"
judge "kelvor-dict html" "$(per_column "${peaks[html]}")" 450 "the same"
largest=$(sort -k2 -n site.list | tail -1)
names=$((column_rows + $(cut -c13-20 kelvor2.dat | sort -u | wc -l) + $(cut -c2-9 forms.lod | sort -u | wc -l) +
  $(cut -c2-9 reports.lod | sort -u | wc -l)))
owners=$(($(cut -c13-20 kelvor2.dat | sort -u | wc -l) + $(cut -c2-9 forms.lod | sort -u | wc -l) +
  $(cut -c2-9 reports.lod | sort -u | wc -l)))
echo "the site: $site_files files for $owners tables, forms and reports and $names names; largest page ${largest#* } bytes (${largest% *})"
judge "the site's largest page, bytes" "${largest#* }" 1048576 "1 MiB"
judge "the site's files beyond one a table, form, report" "$((site_files - owners))" "$((names / 250 + 20))" "one for 250 names"
if /usr/bin/python3 -c 'import selenium' 2>/dev/null && command -v chromium >/dev/null && command -v chromedriver >/dev/null; then
  /usr/bin/python3 "$repo/kelvor_dict/html_browser_test.py" --measure site --name "$name" --largest "${largest% *}" |
    sed 's/^/  chromium: /' || die "the browser's measure failed"
fi
echo "outputs: every database held the load files' rows, diff found no change, and every"
echo "  repetition wrote the bytes of the first"
# Every table's diagram as SVG in the ring, and a spread of them by Graphviz's libgvc.
"$build/bench/diagram_times" . --graphviz-tables "$([ "$smoke" = 1 ] && echo 20 || echo 200)" |
  sed 's/^/  diagrams: /' || die "bench/diagram_times failed"
echo
echo "raw wall times, microseconds:"
for what in read where sqlite sqlite_floor markdown markdown_floor dot dot_floor json json_floor lint \
  table html html_floor diff diff_floor progress tty_auto tty_never; do
  printf '  %-16s%s\n' "$what" "${times[$what]}"
done
if [ "$smoke" = 1 ]; then
  echo "bench/dict_run.sh: smoke run sound (times not judged)"
  exit 0
fi
if [ "$missed" = 1 ]; then exit 3; fi
echo "bench/dict_run.sh: every target met"
