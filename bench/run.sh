#!/usr/bin/env bash
# The whole-program benchmark. Generates a listing set of N columns (and of N/2 and N/4) once,
# then times, alternating the commands over several repetitions:
#   floor     cat columns.dat forms.sel reports.sel > floor.out   (the I/O floor)
#   plain     setsid -w ./kelvor < /dev/null                       (no terminal)
#   tmux      ./kelvor in a detached 80x25 tmux session, timed inside the session
#   half      plain, on N/2 columns
#   quarter   plain, on N/4 columns
#   floor_half, floor_quarter   floor, on N/2 and N/4 columns (how the floor itself grows)
# and measures the program's peak memory with /usr/bin/time -v. Every run of the program must
# exit 0, say nothing and write exactly the load files of the first run, whose record counts
# must be the ones the generator expects: a broken run stops the benchmark.
#
# usage: bench/run.sh [--smoke] [--reps R] [--binary PATH] [--generator PATH] [--out DIR]
#                     [--keep] [N]
#   N            columns (default 1000000; --smoke: 20000)
#   --smoke      quick check for CI: N = 20000, 2 repetitions, times are not judged
#   --reps R     repetitions of each command (default 5; --smoke: 2)
#   --binary     the program (default build/kelvor)
#   --generator  the listing generator (default: bench/generate_listings next to the program,
#                else build/bench/generate_listings)
#   --out DIR    where the listings go (default bench/out, git-ignored; $TMPDIR works too)
#   --keep       leave the generated files behind
# Exit status: 0 all well (and, outside --smoke, every target met); 1 a broken run or a set-up
# problem; 3 the runs are sound but a target was missed.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
smoke=0 reps="" columns="" binary="" generator="" out="" keep=0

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
[ -x /usr/bin/time ] || die "/usr/bin/time is missing: it measures the peak memory. Install the Debian package 'time' (apt-get install time)"
for tool in setsid tmux cmp awk; do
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
clear_outputs() { (cd "$1" && rm -f "${outputs[@]}" stdout.txt stderr.txt tmux.time floor.out); }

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

run_floor() { # dir
  clear_outputs "$1"
  local start end
  start=$(now)
  (cd "$1" && cat columns.dat forms.sel reports.sel >floor.out)
  end=$(now)
  [ "$(wc -c <"$1/floor.out")" = "${listing_bytes[$1]}" ] || die "cat wrote a short floor.out in $1"
  echo $((end - start))
}

run_plain() { # dir
  clear_outputs "$1"
  local start end status=0
  start=$(now)
  (cd "$1" && setsid -w ./kelvor </dev/null >stdout.txt 2>stderr.txt) || status=$?
  end=$(now)
  check_run "$1" "$status" "the program without a terminal"
  echo $((end - start))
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
run_floor "$work/n$half" >/dev/null
run_floor "$work/n$quarter" >/dev/null
run_tmux "$full" >/dev/null

declare -A times
kinds=(floor plain tmux half quarter floor_half floor_quarter)
for ((rep = 1; rep <= reps; ++rep)); do
  times[floor]+=" $(run_floor "$full")"
  times[plain]+=" $(run_plain "$full")"
  times[tmux]+=" $(run_tmux "$full")"
  times[half]+=" $(run_plain "$work/n$half")"
  times[quarter]+=" $(run_plain "$work/n$quarter")"
  times[floor_half]+=" $(run_floor "$work/n$half")"
  times[floor_quarter]+=" $(run_floor "$work/n$quarter")"
done
max_rss_kib=$(run_memory "$full")
clear_outputs "$full"

# --- the report -------------------------------------------------------------------------------
median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
spread() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f - %.3f", lo / 1e6, hi / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
seconds() { awk -v t="$1" 'BEGIN { printf "%.3f", t / 1e6 }'; }
deviation() { awk -v r="$1" 'BEGIN { printf "%+.1f%%", (r / 2 - 1) * 100 }'; }
holds() { awk "BEGIN { exit !($1) }"; }

declare -A med
for kind in "${kinds[@]}"; do med[$kind]=$(median <<<"${times[$kind]}"); done
cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
program_floor=$(ratio "${med[plain]}" "${med[floor]}")
tmux_plain=$(ratio "${med[tmux]}" "${med[plain]}")
growth_top=$(ratio "${med[plain]}" "${med[half]}")
growth_low=$(ratio "${med[half]}" "${med[quarter]}")
floor_growth_top=$(ratio "${med[floor]}" "${med[floor_half]}")
floor_growth_low=$(ratio "${med[floor_half]}" "${med[floor_quarter]}")
# What each column added costs between the sizes: a cost that does not grow with N (starting
# the process and its threads, filling the pipeline of reading, interpreting and writing)
# drops out, and a quadratic step would double it from one doubling to the next.
added_cost() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (a - b) * 1000 / n }'; }
added_low=$(added_cost "${med[half]}" "${med[quarter]}" $((half - quarter)))
added_top=$(added_cost "${med[plain]}" "${med[half]}" $((columns - half)))
bytes_per_column=$(awk -v k="$max_rss_kib" -v n="$columns" 'BEGIN { printf "%.1f", (k * 1024 - 16 * 1048576) / n }')
checked_runs=$(wc -l <"$work/checked-runs.txt")

missed=0
declare -A verdict
judge() { # name condition
  if [ "$smoke" = 1 ]; then
    verdict[$1]="(smoke run: not judged)"
  elif holds "$2"; then
    verdict[$1]=met
  else
    verdict[$1]=MISSED
    missed=1
  fi
}
judge floor "$program_floor <= 3"
judge tmux "$tmux_plain <= 1.1"
judge growth "$growth_top >= 1.9 && $growth_top <= 2.1 && $growth_low >= 1.9 && $growth_low <= 2.1"
judge memory "$bytes_per_column <= 128"

row() { printf '%-40s %9s   %s\n' "$1" "$(seconds "${med[$2]}")" "$(spread <<<"${times[$2]}")"; }
report=$out/report-$columns.txt
{
  echo "KELVOR benchmark: N = $columns columns, $reps repetitions of the commands in turn (floor, no terminal, tmux, N/2, N/4, floor at N/2 and N/4)"
  echo "machine: $(nproc) CPUs (nproc), $cpu; $(uname -sr)"
  echo "program: $binary (source tree at $(git -C "$repo" describe --always --dirty 2>/dev/null || echo "an unknown commit"))"
  echo "inputs:  $input_bytes bytes (columns.dat $(wc -c <"$full/columns.dat"), forms.sel $(wc -c <"$full/forms.sel"), reports.sel $(wc -c <"$full/reports.sel"))"
  echo
  printf '%-40s %9s   %s\n' "wall time, seconds" median "min - max"
  row "(a) I/O floor: cat > floor.out" floor
  row "(b) no terminal: setsid -w ./kelvor" plain
  row "(c) in a detached 80x25 tmux session" tmux
  row "    no terminal, N/2 = $half" half
  row "    no terminal, N/4 = $quarter" quarter
  echo
  echo "program / floor     = $program_floor  (median b / median a; target <= 3)  ${verdict[floor]}"
  echo "tmux / no terminal  = $tmux_plain  (median c / median b; target <= 1.1)  ${verdict[tmux]}"
  echo "growth per doubling = t(N)/t(N/2) $growth_top ($(deviation "$growth_top") from 2.0), t(N/2)/t(N/4) $growth_low ($(deviation "$growth_low") from 2.0)"
  echo "                      (medians of the no-terminal runs; target: both within 5% of 2.0)  ${verdict[growth]}"
  echo "                      the floor's own: t(N)/t(N/2) $floor_growth_top, t(N/2)/t(N/4) $floor_growth_low"
  echo "cost per added column = ${added_low} ns from N/4 to N/2, ${added_top} ns from N/2 to N"
  echo "                      ((t(N/2) - t(N/4)) / (N/4) and (t(N) - t(N/2)) / (N/2): costs that do not grow"
  echo "                      with N drop out; a quadratic step would double the figure per doubling)"
  echo "peak memory         = $max_rss_kib KiB maximum resident set size (/usr/bin/time -v, one run at N)"
  echo "                      (RSS - 16 MiB) / N = $bytes_per_column bytes per column (target <= 128)  ${verdict[memory]}"
  echo "outputs             = all $checked_runs timed and measured runs wrote the same load files as the first run at"
  echo "                      their size, whose record counts were the expected ones: $(sed 1d "$full/expected.txt" | paste -sd' ')"
  echo
  echo "raw wall times, microseconds:"
  for kind in "${kinds[@]}"; do printf '  %-14s%s\n' "$kind" "${times[$kind]}"; done
} | tee "$report"
echo "(report saved in $report)"
[ "$missed" = 0 ] || exit 3
