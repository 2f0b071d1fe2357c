#!/usr/bin/env bash
# Measures d88info against another d88info (say, one built from an older
# commit) on a file of 64 synthetic system disks, side by side: the text
# report (no options), --sums, --json, --svg and --check.
#
# Each round runs every command once, in an order shuffled anew each round
# (printed with the round), after WARMUPS rounds that are not counted;
# output goes to /dev/null. Wall time is taken around each run by the
# shell's microsecond clock (EPOCHREALTIME), so that no timer process sits
# between them. Printed per way of asking: each build's median time and the
# median, quartiles and range of the ratio this build / baseline taken
# within one round, which a load that comes and goes touches least; then,
# for each build, the ratio of each way to its own text report within one
# round (--json / text is the figure the JSON's cost is judged by); last,
# for each build and way, the bytes it reads of the file per byte of the
# file, from one run under strace (the reads and preads of the file's
# descriptor: what the reader's block buffer and its index read; of the
# main thread, the one that reads, as strace without -f traces it).
#
# usage: bench/info_compare.sh BASELINE [BUILD_DIR [ROUNDS]]
#   BASELINE   the other d88info executable
#   BUILD_DIR  this build (default: build); its d88info and make_bench_image
#   ROUNDS     counted rounds (default 30)
#   WARMUPS=N  rounds run first and not counted (default 3)
# Needs strace for the bytes read (skipped, and said, where it is missing).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
baseline=${1:?usage: bench/info_compare.sh BASELINE [BUILD_DIR [ROUNDS]]}
build=$(realpath -m "${2:-$root/build}")
rounds=${3:-30}
warmups=${WARMUPS:-3}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "info_compare.sh: ROUNDS must be a positive number" >&2; exit 1; }
[[ $warmups =~ ^[0-9]+$ ]] || { echo "info_compare.sh: WARMUPS must be a number" >&2; exit 1; }
[ -x "$baseline" ] || { echo "info_compare.sh: no executable at $baseline" >&2; exit 1; }
for program in d88info make_bench_image; do
  [ -x "$build/$program" ] || { echo "info_compare.sh: no $program in $build (build it first)" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/make_bench_image" 64 "$scratch/disks64.d88" >/dev/null
current="$build/d88info"
file="$scratch/disks64.d88"

ways=(text sums json svg check)
declare -A options=([text]="" [sums]="--sums" [json]="--json" [svg]="--svg" [check]="--check")

# One run's wall time in microseconds.
timed() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo $(( ${end/./} - ${start/./} ))
}

declare -A times
echo "d88info: $current"
echo "baseline: $baseline"
echo "input: 64 system disks ($(stat -c %s "$file") bytes)"
echo "$rounds rounds after $warmups warm-up rounds; the order of the ${#ways[@]} x 2 runs shuffled each round"
for (( round = 1 - warmups; round <= rounds; ++round )); do
  order=$(for way in "${ways[@]}"; do echo "$way new"; echo "$way base"; done | shuf)
  [ "$round" -ge 1 ] && echo "round $round: $(echo "$order" | tr '\n' ' ')"
  while read -r way which; do
    program=$current
    [ "$which" = base ] && program=$baseline
    # shellcheck disable=SC2086
    t=$(timed "$program" ${options[$way]} "$file")
    [ "$round" -ge 1 ] && times[$way.$which]+="$t "
  done <<<"$order"
done

summary() {
  python3 - "$@" <<'PY'
import statistics, sys
label, a, b = sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else ""
x = [int(t) / 1000 for t in a.split()]
def line(values):
    v = sorted(values)
    q = statistics.quantiles(v, n=4) if len(v) > 1 else [v[0]] * 3
    return "median %.3f  quartiles %.3f..%.3f  range %.3f..%.3f" % (q[1], q[0], q[2], v[0], v[-1])
if b:
    y = [int(t) / 1000 for t in b.split()]
    print("  %s %s" % (label, line([n / d for n, d in zip(x, y)])))
else:
    print("  %s %s" % (label, line(x)))
PY
}

echo
for way in "${ways[@]}"; do
  echo "$way (d88info ${options[$way]} disks64.d88):"
  summary "this build, ms: " "${times[$way.new]}"
  summary "baseline, ms:   " "${times[$way.base]}"
  summary "ratio per round:" "${times[$way.new]}" "${times[$way.base]}"
done
echo
echo "Each way against the same build's text report, per round:"
for which in new base; do
  for way in sums json svg check; do
    summary "$([ $which = new ] && echo "this build" || echo "baseline  ") $way / text:" "${times[$way.$which]}" "${times[text.$which]}"
  done
done

echo
if ! command -v strace >/dev/null 2>&1; then
  echo "Bytes read: strace not found (Debian: strace), not measured"
  exit 0
fi
bytes=$(stat -c %s "$file")
echo "Bytes read of the file per byte of it (strace, one run each):"
for which in new base; do
  program=$current
  [ "$which" = base ] && program=$baseline
  for way in "${ways[@]}"; do
    # shellcheck disable=SC2086
    strace -y -e trace=read,pread64 -o "$scratch/trace" "$program" ${options[$way]} "$file" >/dev/null
    read -r calls total < <(awk -v f="$file" 'index($0, "<" f ">") && /= [0-9]+$/ { n++; s += $NF } END { print n + 0, s + 0 }' "$scratch/trace")
    printf '  %-10s %-5s %6.3f  (%d bytes in %d reads)\n' "$([ $which = new ] && echo "this build" || echo baseline)" \
      "$way" "$(python3 -c "print($total / $bytes)")" "$total" "$calls"
  done
done
