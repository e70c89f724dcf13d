#!/usr/bin/env bash
# The whole-program benchmark. Generates a listing set of N columns (and of N/2 and N/4) once,
# then times, alternating the commands over several repetitions:
#   floor     bench/io_floor: the three listings read in 4 MiB blocks, files of the load
#             files' sizes written (the I/O floor)
#   plain     setsid -w ./kelvor < /dev/null                       (no terminal, all CPUs)
#   tmux      ./kelvor in a detached 80x25 tmux session, timed inside the session
#   half      plain, on N/2 columns
#   quarter   plain, on N/4 columns
#   floor_one, one   floor and plain on one CPU (taskset -c CPU)
# and measures the program's peak memory with /usr/bin/time -v, and the CPU time (user +
# system) of each plain and one-CPU run with /usr/bin/time. Every run of the program must
# exit 0, say nothing and write exactly the load files of the first run, whose record counts
# must be the ones the generator expects: a broken run stops the benchmark.
#
# The growth with N is measured as a fixed part and a cost per added column, the straight
# line t = fixed + N * per_column fitted by least squares to the medians at N/4, N/2 and N;
# the cost per column between N/4 and N/2 and between N/2 and N must stay within 1.5 of each
# other (a quadratic step doubles it at each doubling). Times per doubling are not judged:
# a fixed start cost bends their ratio below 2.
#
# usage: bench/run.sh [--smoke] [--reps R] [--binary PATH] [--generator PATH] [--out DIR]
#                     [--cpu C] [--keep] [N]
#   N            columns (default 1000000; --smoke: 20000)
#   --smoke      quick check for CI: N = 20000, 2 repetitions, times are not judged
#   --reps R     repetitions of each command (default 5; --smoke: 2)
#   --binary     the program (default build/kelvor)
#   --generator  the listing generator (default: bench/generate_listings next to the program,
#                else build/bench/generate_listings)
#   --out DIR    where the listings go (default bench/out, git-ignored; $TMPDIR works too)
#   --cpu C      the CPU of the one-CPU runs (default: the last this script may run on)
#   --keep       leave the generated files behind
# Targets (outside --smoke), ratios of medians: program / floor at most 1.5 with all CPUs and
# at most 3 on one CPU; CPU-seconds with all CPUs / with one at most 1.3; tmux / no terminal
# at most 1.1; peak memory at most 128 bytes a column above 16 MiB; the cost per column
# steady as above. The figures measured are in docs/performance.md.
# Exit status: 0 all well (and, outside --smoke, every target met); 1 a broken run or a set-up
# problem; 3 the runs are sound but a target was missed.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
smoke=0 reps="" columns="" binary="" generator="" out="" keep=0 cpu=""

die() {
  echo "bench/run.sh: $*" >&2
  exit 1
}

while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --reps) reps=${2:?--reps needs a number}; shift ;;
    --binary) binary=${2:?--binary needs a path}; shift ;;
    --generator) generator=${2:?--generator needs a path}; shift ;;
    --out) out=${2:?--out needs a directory}; shift ;;
    --cpu) cpu=${2:?--cpu needs a CPU number}; shift ;;
    --keep) keep=1 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    [0-9]*) columns=$1 ;;
    *) die "unknown argument '$1' (see --help)" ;;
  esac
  shift
done
if [ "$smoke" = 1 ]; then
  columns=${columns:-20000} reps=${reps:-2}
fi
columns=${columns:-1000000} reps=${reps:-5}
if ! [[ "$columns" =~ ^[0-9]+$ && "$columns" -ge 4 ]]; then die "N must be a whole number of at least 4"; fi
if ! [[ "$reps" =~ ^[0-9]+$ && "$reps" -ge 1 ]]; then die "--reps must be at least 1"; fi
half=$((columns / 2)) quarter=$((columns / 4))

# --- what the benchmark needs -----------------------------------------------------------------
binary=${binary:-$repo/build/kelvor}
[ -x "$binary" ] || die "no program at $binary: build it first (cmake -S . -B build && cmake --build build -j), or name it with --binary"
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
if [ -z "$generator" ]; then
  generator=$(dirname "$binary")/bench/generate_listings
  [ -x "$generator" ] || generator=$repo/build/bench/generate_listings
fi
[ -x "$generator" ] || die "no listing generator at $generator: it is built with the program (target generate_listings), or name it with --generator"
io_floor=$(dirname "$generator")/io_floor
[ -x "$io_floor" ] || die "no I/O floor at $io_floor: it is built with the generator (target io_floor)"
if [ -z "$cpu" ]; then
  allowed=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
  cpu=${allowed##*[-,]}
fi
[[ "$cpu" =~ ^[0-9]+$ ]] || die "--cpu must be a CPU number"
[ -x /usr/bin/time ] || die "/usr/bin/time is missing: it measures the peak memory. Install the Debian package 'time' (apt-get install time)"
for tool in setsid tmux cmp awk taskset; do
  command -v "$tool" >/dev/null || die "$tool is missing (Debian packages: util-linux, tmux, diffutils, gawk or mawk)"
done

out=${out:-$repo/bench/out}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$out/run.XXXXXX")
socket=kelvor-bench-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  if [ "$keep" = 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

outputs=(kelvor1.dat kelvor2.dat forms.lod reports.lod)
floor_outputs=(floor1.out floor2.out floor3.out floor4.out)

# Microseconds since the epoch, without starting a process.
now() { local t=${EPOCHREALTIME/[.,]/}; echo "$t"; }

# --- the inputs -------------------------------------------------------------------------------
prepare() { # dir columns
  "$generator" "$2" "$1" || die "the generator failed for $2 columns"
  cp "$binary" "$1/kelvor"
  cat >"$1/in-tmux.sh" <<'EOF'
#!/usr/bin/env bash
# Runs inside the tmux session: times the program there and leaves the result in tmux.time.
start=${EPOCHREALTIME/[.,]/}
./kelvor >stdout.txt 2>stderr.txt
status=$?
end=${EPOCHREALTIME/[.,]/}
echo "$start $end $status" >tmux.time.part && mv tmux.time.part tmux.time
EOF
  chmod +x "$1/in-tmux.sh"
}

full=$work/n$columns
prepare "$full" "$columns"
prepare "$work/n$half" "$half"
prepare "$work/n$quarter" "$quarter"
declare -A listing_bytes
for dir in "$full" "$work/n$half" "$work/n$quarter"; do
  listing_bytes[$dir]=$(cat "$dir/columns.dat" "$dir/forms.sel" "$dir/reports.sel" | wc -c)
done
input_bytes=${listing_bytes[$full]}

# --- one timed run of each kind; each prints its wall time in microseconds --------------------
clear_outputs() { (cd "$1" && rm -f "${outputs[@]}" "${floor_outputs[@]}" stdout.txt stderr.txt tmux.time cpu.txt); }

# The first run in a directory becomes its reference: its record counts must be the expected
# ones. Every later run must write the same bytes.
check_run() { # dir status what
  local dir=$1 status=$2 what=$3 file
  [ "$status" = 0 ] || die "$what in $dir exited with status $status: $(cat "$dir/stderr.txt" 2>/dev/null)"
  [ ! -s "$dir/stdout.txt" ] || die "$what in $dir wrote to standard output"
  [ ! -s "$dir/stderr.txt" ] || die "$what in $dir wrote to standard error: $(cat "$dir/stderr.txt")"
  for file in "${outputs[@]}"; do
    [ -f "$dir/$file" ] || die "$what in $dir did not write $file"
  done
  if [ ! -d "$dir/reference" ]; then
    mkdir "$dir/reference"
    for file in "${outputs[@]}"; do
      local want got
      want=$(awk -F= -v f="$file" '$1 == f { print $2 }' "$dir/expected.txt")
      got=$(wc -l <"$dir/$file")
      [ "$got" = "$want" ] || die "$what in $dir: $file has $got records, $want expected"
      mv "$dir/$file" "$dir/reference/"
    done
    return
  fi
  for file in "${outputs[@]}"; do
    cmp -s "$dir/$file" "$dir/reference/$file" || die "$what in $dir: $file differs from the first run's"
  done
  echo "$what in $dir" >>"$work/checked-runs.txt"
}

# The floor writes as many bytes as the reference run's load files hold.
floor_writes() { # dir
  local i
  for ((i = 0; i < 4; ++i)); do
    echo "--write ${floor_outputs[i]} $(wc -c <"$1/reference/${outputs[i]}")"
  done
}

run_floor() { # dir [taskset -c C]
  local dir=$1 start end
  shift
  clear_outputs "$dir"
  # shellcheck disable=SC2046
  set -- "$@" "$io_floor" $(floor_writes "$dir") columns.dat forms.sel reports.sel
  start=$(now)
  (cd "$dir" && "$@") || die "the floor failed in $dir"
  end=$(now)
  echo $((end - start))
}

# Prints "wall-microseconds cpu-centiseconds": CPU time is user + system, from /usr/bin/time.
run_plain() { # dir [taskset -c C]
  local dir=$1 start end status=0
  shift
  clear_outputs "$dir"
  start=$(now)
  (cd "$dir" && "$@" /usr/bin/time -f '%U %S' -o cpu.txt setsid -w ./kelvor </dev/null >stdout.txt 2>stderr.txt) ||
    status=$?
  end=$(now)
  check_run "$dir" "$status" "the program without a terminal"
  echo "$((end - start)) $(awk '{ printf "%.0f", ($1 + $2) * 100 }' "$dir/cpu.txt")"
}

run_tmux() { # dir
  clear_outputs "$1"
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$1" ./in-tmux.sh ||
    die "tmux could not start a session"
  local waited=0
  while tmux -L "$socket" has-session 2>/dev/null; do
    sleep 0.05
    ((++waited))
    [ "$waited" -lt 12000 ] || die "the program in tmux did not end within 10 minutes"
  done
  [ -f "$1/tmux.time" ] || die "the tmux session ended without timing the program"
  local start end status
  read -r start end status <"$1/tmux.time"
  check_run "$1" "$status" "the program in tmux"
  echo $((end - start))
}

run_memory() { # dir; prints the maximum resident set size in KiB
  clear_outputs "$1"
  local status=0
  (cd "$1" && setsid -w /usr/bin/time -v -o memory.txt ./kelvor </dev/null >stdout.txt 2>stderr.txt) ||
    status=$?
  check_run "$1" "$status" "the program under /usr/bin/time"
  awk -F': *' '/Maximum resident set size/ { print $2 }' "$1/memory.txt"
}

# --- the measurements -------------------------------------------------------------------------
# A first, untimed round warms the page cache and makes each directory's reference run.
run_plain "$work/n$quarter" >/dev/null
run_plain "$work/n$half" >/dev/null
run_plain "$full" >/dev/null
run_floor "$full" >/dev/null
run_tmux "$full" >/dev/null

declare -A times cpu_times
kinds=(floor plain tmux half quarter floor_one one)
one_cpu=(taskset -c "$cpu")
add_plain() { # kind dir [taskset -c C]
  local kind=$1 wall cpu_cs
  shift
  read -r wall cpu_cs < <(run_plain "$@")
  times[$kind]+=" $wall"
  cpu_times[$kind]+=" $cpu_cs"
}
for ((rep = 1; rep <= reps; ++rep)); do
  times[floor]+=" $(run_floor "$full")"
  add_plain plain "$full"
  times[tmux]+=" $(run_tmux "$full")"
  add_plain half "$work/n$half"
  add_plain quarter "$work/n$quarter"
  times[floor_one]+=" $(run_floor "$full" "${one_cpu[@]}")"
  add_plain one "$full" "${one_cpu[@]}"
done
max_rss_kib=$(run_memory "$full")
clear_outputs "$full"

# --- the report -------------------------------------------------------------------------------
median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
spread() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f - %.3f", lo / 1e6, hi / 1e6 }'; }
# A time below the clock's resolution (CPU time counts hundredths) gives no ratio: n/a, which
# no target holds.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.3f", a / b }'; }
seconds() { awk -v t="$1" 'BEGIN { printf "%.3f", t / 1e6 }'; }
centiseconds() { awk -v t="$1" 'BEGIN { printf "%.2f", t / 100 }'; }
holds() { [[ "$1" != *n/a* ]] && awk "BEGIN { exit !($1) }"; }

fastest() { tr ' ' '\n' | sed '/^$/d' | sort -n | head -1; }
declare -A med low
for kind in "${kinds[@]}"; do
  med[$kind]=$(median <<<"${times[$kind]}") low[$kind]=$(fastest <<<"${times[$kind]}")
done
cpu_plain=$(median <<<"${cpu_times[plain]}") cpu_one=$(median <<<"${cpu_times[one]}")
model=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
program_floor=$(ratio "${med[plain]}" "${med[floor]}")
one_floor=$(ratio "${med[one]}" "${med[floor_one]}")
cpu_ratio=$(ratio "$cpu_plain" "$cpu_one")
tmux_plain=$(ratio "${med[tmux]}" "${med[plain]}")
# t = fixed + N * per_column, by least squares over the three sizes; and what each column
# added costs between neighbouring sizes, where the fixed part drops out.
read -r fixed_ms per_column_ns < <(awk -v n1="$quarter" -v t1="${med[quarter]}" -v n2="$half" \
  -v t2="${med[half]}" -v n3="$columns" -v t3="${med[plain]}" 'BEGIN {
    mx = (n1 + n2 + n3) / 3; my = (t1 + t2 + t3) / 3
    sxy = (n1 - mx) * (t1 - my) + (n2 - mx) * (t2 - my) + (n3 - mx) * (t3 - my)
    b = sxy / ((n1 - mx) ^ 2 + (n2 - mx) ^ 2 + (n3 - mx) ^ 2)
    printf "%.1f %.0f\n", (my - b * mx) / 1000, b * 1000 }')
added_cost() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (a - b) * 1000 / n }'; }
added_low=$(added_cost "${med[half]}" "${med[quarter]}" $((half - quarter)))
added_top=$(added_cost "${med[plain]}" "${med[half]}" $((columns - half)))
bytes_per_column=$(awk -v k="$max_rss_kib" -v n="$columns" 'BEGIN { printf "%.1f", (k * 1024 - 16 * 1048576) / n }')
checked_runs=$(wc -l <"$work/checked-runs.txt")

missed=0
declare -A verdict
judge() { # name condition what
  if [ "$smoke" = 1 ]; then
    verdict[$1]="(smoke run: not judged)"
  elif holds "$2"; then
    verdict[$1]=met
  else
    verdict[$1]=MISSED
    missed=1
    echo "bench/run.sh: target missed: $3 ($2 does not hold)" >&2
  fi
}
judge floor "$program_floor <= 1.5" "the program with all CPUs is $program_floor times the floor"
judge one "$one_floor <= 3" "the program on CPU $cpu is $one_floor times the floor there"
judge cpu "$cpu_ratio <= 1.3" "the program's CPU time with all CPUs is $cpu_ratio times that on one"
judge tmux "$tmux_plain <= 1.1" "the program in tmux is $tmux_plain times the one without a terminal"
judge growth "$added_top <= 1.5 * $added_low && $added_low <= 1.5 * $added_top" \
  "the cost per added column went from $added_low ns to $added_top ns"
judge memory "$bytes_per_column <= 128" "the program held $bytes_per_column bytes a column"

row() { printf '%-40s %9s   %s\n' "$1" "$(seconds "${med[$2]}")" "$(spread <<<"${times[$2]}")"; }
report=$out/report-$columns.txt
{
  echo "KELVOR benchmark: N = $columns columns, $reps repetitions of the commands in turn (floor, no terminal, tmux, N/2, N/4, floor and program on CPU $cpu)"
  echo "machine: $(nproc) CPUs (nproc), $model; $(uname -sr)"
  echo "program: $binary (source tree at $(git -C "$repo" describe --always --dirty 2>/dev/null || echo "an unknown commit"))"
  echo "inputs:  $input_bytes bytes (columns.dat $(wc -c <"$full/columns.dat"), forms.sel $(wc -c <"$full/forms.sel"), reports.sel $(wc -c <"$full/reports.sel"))"
  echo
  printf '%-40s %9s   %s\n' "wall time, seconds" median "min - max"
  row "(a) I/O floor: bench/io_floor" floor
  row "(b) no terminal: setsid -w ./kelvor" plain
  row "(c) in a detached 80x25 tmux session" tmux
  row "    no terminal, N/2 = $half" half
  row "    no terminal, N/4 = $quarter" quarter
  row "(d) I/O floor on CPU $cpu" floor_one
  row "(e) no terminal on CPU $cpu" one
  echo
  echo "program / floor, all CPUs = $program_floor  (median b / median a; target <= 1.5)  ${verdict[floor]}"
  echo "                            fastest b / fastest a: $(ratio "${low[plain]}" "${low[floor]}")"
  echo "program / floor, one CPU  = $one_floor  (median e / median d; target <= 3)  ${verdict[one]}"
  echo "                            fastest e / fastest d: $(ratio "${low[one]}" "${low[floor_one]}")"
  echo "CPU-seconds all / one     = $cpu_ratio  (user + system, medians $(centiseconds "$cpu_plain") s of b, $(centiseconds "$cpu_one") s of e; target <= 1.3)  ${verdict[cpu]}"
  echo "tmux / no terminal        = $tmux_plain  (median c / median b; target <= 1.1)  ${verdict[tmux]}"
  echo "growth with N             = ${fixed_ms} ms fixed + ${per_column_ns} ns per column (least squares over N/4, N/2, N)"
  echo "cost per added column     = ${added_low} ns from N/4 to N/2, ${added_top} ns from N/2 to N (target: within 1.5"
  echo "                            of each other; a quadratic step would double it)  ${verdict[growth]}"
  echo "peak memory               = $max_rss_kib KiB maximum resident set size (/usr/bin/time -v, one run at N)"
  echo "                            (RSS - 16 MiB) / N = $bytes_per_column bytes per column (target <= 128)  ${verdict[memory]}"
  echo "outputs                   = all $checked_runs timed and measured runs wrote the same load files as the first"
  echo "                            run at their size, whose record counts were the expected ones: $(sed 1d "$full/expected.txt" | paste -sd' ')"
  echo
  echo "raw wall times, microseconds:"
  for kind in "${kinds[@]}"; do printf '  %-14s%s\n' "$kind" "${times[$kind]}"; done
  echo "CPU time (user + system), centiseconds:"
  for kind in plain half quarter one; do printf '  %-14s%s\n' "$kind" "${cpu_times[$kind]}"; done
} | tee "$report"
echo "(report saved in $report)"
[ "$missed" = 0 ] || exit 3
