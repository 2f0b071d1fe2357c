#!/usr/bin/env bash
# Measures d88put against `cp` of the same image, side by side:
#
#   - a file of one system disk: d88put putting all ten of its files back
#     into a new image (OUT in an empty folder) against `cp` of the image
#     into an empty folder;
#   - a file of 64 system disks: d88put putting the same ten files, which
#     go into every one of its images (each is disk A), against `cp` of it.
#
# The ten files are cut once, before the rounds, by d88cut. The commands
# alternate, round after round (ROUNDS rounds after WARMUPS rounds that are
# not counted), in an order shuffled afresh each round, so that no command
# always follows the same one. Each run gets a new, empty folder, made and
# removed outside the timing, and is timed by hyperfine (one run, no
# shell). Printed: each command's median wall time with its quartiles and
# range, the median of the ratios taken within one round (which a load
# that comes and goes touches least), and the peak resident memory (GNU
# time) over as many runs.
#
# usage: bench/put_compare.sh [BUILD_DIR [ROUNDS]]   (default: build 30)
#   TMPDIR=DIR       where the scratch folder goes (default /tmp)
#   WARMUPS=N        rounds run first and not counted (default 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
rounds=${2:-30}
warmups=${WARMUPS:-3}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "put_compare.sh: ROUNDS must be a positive number" >&2; exit 1; }
[[ $warmups =~ ^[0-9]+$ ]] || { echo "put_compare.sh: WARMUPS must be a number" >&2; exit 1; }
for tool in hyperfine shuf; do
  command -v "$tool" >/dev/null 2>&1 || { echo "put_compare.sh: please install $tool" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "put_compare.sh: please install GNU time (Debian: time)" >&2; exit 1; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" >/dev/null
fi
cmake --build "$build" --target d88cut d88put make_bench_image >/dev/null
d88put=$build/d88put

scratch=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/d88put-bench.XXXXXX")")
trap 'rm -rf "$scratch"' EXIT
disk1=$scratch/disk1.d88
disks64=$scratch/disks64.d88
"$build/make_bench_image" 1 "$disk1" >/dev/null
"$build/make_bench_image" 64 "$disks64" >/dev/null
mkdir "$scratch/files"
(cd "$scratch/files" && "$build/d88cut" "$disk1" >/dev/null)
files=()
for name in PROG PROG2 PSGDRV OPMDRV OP NORMAL1 NORMAL2 FENU1 FENU2 FENU3; do
  files+=("$scratch/files/$name")
done
read -r _ fstype _ < <(findmnt -n -o SOURCE,FSTYPE,OPTIONS -T "$scratch")
echo "Scratch folder $scratch ($fstype); $(nproc) cores"
echo "One disk: $(stat -c %s "$disk1") bytes; 64 disks: $(stat -c %s "$disks64") bytes"
echo

# One run of a command line in a new, empty folder, timed by hyperfine;
# prints the wall time in microseconds.
timed() {
  local dir=$scratch/run
  rm -rf "$dir"
  mkdir "$dir"
  (cd "$dir" && hyperfine -N --runs 1 --style none --export-csv "$scratch/run.csv" "$1" >/dev/null)
  rm -rf "$dir"
  awk -F, 'NR == 2 { printf "%d\n", $2 * 1e6 + 0.5 }' "$scratch/run.csv"
}

# The median and spread of the numbers on standard input, one a line.
spread() {  # FORMAT
  sort -g | awk -v f="$1" '
    { v[NR] = $1 }
    function q(p,   i, k) { i = 1 + (NR - 1) * p; k = int(i); return k == NR ? v[k] : v[k] + (i - k) * (v[k + 1] - v[k]) }
    END { printf f " (quartiles " f ".." f ", range " f ".." f ")\n", q(0.5), q(0.25), q(0.75), v[1], v[NR] }'
}

words() { printf '%q ' "$@"; }
names=("d88put, 1 disk" "cp, 1 disk" "d88put, 64 disks" "cp, 64 disks")
commands=("$(words "$d88put" "$disk1" out.d88 "${files[@]}")" "$(words cp "$disk1" out.d88)"
          "$(words "$d88put" "$disks64" out.d88 "${files[@]}")" "$(words cp "$disks64" out.d88)")
count=${#commands[@]}
declare -a times  # times[command * rounds + round]

# The bytes written are what they should be: ten unchanged files give the
# image back.
mkdir "$scratch/check"
(cd "$scratch/check" && "$d88put" "$disk1" out.d88 "${files[@]}" >/dev/null)
cmp -s "$disk1" "$scratch/check/out.d88" || { echo "put_compare.sh: d88put changed the image" >&2; exit 1; }

echo "Wall time: $rounds rounds after $warmups warm-up rounds, the order shuffled each round, each run in a new folder"
for ((round = -warmups; round < rounds; round++)); do
  for i in $(shuf -i 0-$((count - 1))); do
    t=$(timed "${commands[$i]}")
    if [ "$round" -ge 0 ]; then
      times[i * rounds + round]=$t
    fi
  done
done

column() {  # COMMAND_INDEX
  local r
  for ((r = 0; r < rounds; r++)); do echo "${times[$1 * rounds + r]}"; done
}
ratios() {  # A B
  local r
  for ((r = 0; r < rounds; r++)); do
    awk -v a="${times[$1 * rounds + r]}" -v b="${times[$2 * rounds + r]}" 'BEGIN { printf "%.4f\n", a / b }'
  done
}
for ((i = 0; i < count; i++)); do
  printf '  %-20s %s\n' "${names[$i]}" "$(column "$i" | awk '{ print $1 / 1000 }' | spread '%.2f') ms"
done
echo "Ratios within a round, median (quartiles, range):"
printf '  %-30s %s\n' "d88put, 1 disk / cp" "$(ratios 0 1 | spread '%.2f')"
printf '  %-30s %s\n' "d88put, 64 disks / cp" "$(ratios 2 3 | spread '%.2f')"

peak() {  # COMMAND...
  local dir=$scratch/rss r
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$dir"
    mkdir "$dir"
    (cd "$dir" && /usr/bin/time -f %M -o "$scratch/rss.txt" "$@" >/dev/null)
    cat "$scratch/rss.txt"
  done
  rm -rf "$dir"
}
echo
echo "Peak resident memory over $rounds runs each, median (quartiles, range):"
printf '  %-20s %s\n' "d88put, 1 disk" "$(peak "$d88put" "$disk1" out.d88 "${files[@]}" | spread '%d') KiB"
printf '  %-20s %s\n' "d88put, 64 disks" "$(peak "$d88put" "$disks64" out.d88 "${files[@]}" | spread '%d') KiB"
printf '  %-20s %s\n' "cp, 1 disk" "$(peak cp "$disk1" out.d88 | spread '%d') KiB"
