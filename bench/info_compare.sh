#!/usr/bin/env bash
# Measures d88info against another d88info (say, one built from an older
# commit) on a file of 64 synthetic system disks, side by side: the text
# report (no options), --sums, --json and --svg of the first disk alone.
#
# Each round runs every command once, in an order shuffled anew each round
# (printed with the round), after WARMUPS rounds that are not counted;
# output goes to /dev/null. Wall time is taken around each run by the
# shell's microsecond clock (EPOCHREALTIME), so that no timer process sits
# between them. Printed per way of asking: each build's median time and the
# median, quartiles and range of the ratio this build / baseline taken
# within one round, which a load that comes and goes touches least.
#
# usage: bench/info_compare.sh BASELINE [BUILD_DIR [ROUNDS]]
#   BASELINE   the other d88info executable
#   BUILD_DIR  this build (default: build); its d88info and make_bench_image
#   ROUNDS     counted rounds (default 30)
#   WARMUPS=N  rounds run first and not counted (default 3)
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
"$build/make_bench_image" 1 "$scratch/disk1.d88" >/dev/null
current="$build/d88info"

ways=(text sums json svg)
declare -A options=([text]="" [sums]="--sums" [json]="--json" [svg]="--svg")
declare -A input=([text]=disks64 [sums]=disks64 [json]=disks64 [svg]=disk1)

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
echo "$rounds rounds after $warmups warm-up rounds; the order of the ${#ways[@]} x 2 runs shuffled each round"
for (( round = 1 - warmups; round <= rounds; ++round )); do
  order=$(for way in "${ways[@]}"; do echo "$way new"; echo "$way base"; done | shuf)
  [ "$round" -ge 1 ] && echo "round $round: $(echo "$order" | tr '\n' ' ')"
  while read -r way which; do
    program=$current
    [ "$which" = base ] && program=$baseline
    # shellcheck disable=SC2086
    t=$(timed "$program" ${options[$way]} "$scratch/${input[$way]}.d88")
    [ "$round" -ge 1 ] && times[$way.$which]+="$t "
  done <<<"$order"
done

echo
for way in "${ways[@]}"; do
  echo "$way (d88info ${options[$way]} ${input[$way]}.d88):"
  python3 - "${times[$way.new]}" "${times[$way.base]}" <<'PY'
import statistics, sys
new = [int(t) / 1000 for t in sys.argv[1].split()]
base = [int(t) / 1000 for t in sys.argv[2].split()]
def summary(values):
    v = sorted(values)
    q = statistics.quantiles(v, n=4) if len(v) > 1 else [v[0]] * 3
    return "median %.3f  quartiles %.3f..%.3f  range %.3f..%.3f" % (q[1], q[0], q[2], v[0], v[-1])
print("  this build, ms:  " + summary(new))
print("  baseline, ms:    " + summary(base))
print("  ratio per round: " + summary([n / b for n, b in zip(new, base)]))
PY
done
