#!/usr/bin/env bash
# Measures d88conv against `cp` of the same files and against the floor
# (bench/conv_floor.c: a plain C program that knows the files' layout and
# does the same safe write), side by side:
#
#   - one raw 2D dump to a D88 file, against `cp` of the dump;
#   - one D88 file of a 2D disk to a dump, against `cp` of the D88 file;
#   - 64 dumps to D88 files into one folder (d88conv -o), against `cp` of
#     the 64 dumps into one folder;
#   - 64 D88 files to dumps likewise, against `cp` of the 64 D88 files;
#   - each of them by the floor.
#
# The commands alternate, round after round (ROUNDS rounds after WARMUPS
# rounds that are not counted), in an order shuffled afresh each round, so
# that no command always follows the same one. Each run gets a new, empty
# folder, made and removed outside the timing, and is timed by hyperfine
# (one run, no shell). Printed: each command's median wall time with its
# quartiles and range, and the median of the ratios taken within one
# round, which a load that comes and goes touches least (d88conv over cp,
# the floor over cp, d88conv over the floor); then the peak resident memory
# (GNU time) of d88conv on each job.
#
# usage: bench/conv_compare.sh [BUILD_DIR [ROUNDS]]   (default: build 30)
#   TMPDIR=DIR       where the scratch folder goes (default /tmp)
#   WARMUPS=N        rounds run first and not counted (default 3)
#   WAYS=1           also the floor's other ways of making the 64 dumps' D88
#                    files (conv_floor --writev, --readv, --mmap) and the
#                    floor without its temporary and rename (--in-place),
#                    against cp and the floor
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
rounds=${2:-30}
warmups=${WARMUPS:-3}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "conv_compare.sh: ROUNDS must be a positive number" >&2; exit 1; }
[[ $warmups =~ ^[0-9]+$ ]] || { echo "conv_compare.sh: WARMUPS must be a number" >&2; exit 1; }

need=()
command -v hyperfine >/dev/null 2>&1 || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
command -v shuf >/dev/null 2>&1 || need+=(coreutils)
command -v findmnt >/dev/null 2>&1 || need+=(util-linux)
if [ "${#need[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "conv_compare.sh: please install ${need[*]} (as root: apt-get install ${need[*]})" >&2
    exit 1
  fi
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" >/dev/null
fi
cmake --build "$build" --target d88conv conv_floor make_bench_image >/dev/null
d88conv=$build/d88conv
floor=$build/conv_floor

scratch=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/d88conv-bench.XXXXXX")")
trap 'rm -rf "$scratch"' EXIT
# The inputs: 64 synthetic system disks, as one dump and one D88 file each.
mkdir "$scratch/dumps" "$scratch/d88s"
"$build/make_bench_image" 64 "$scratch/disks64.d88" >/dev/null
"$d88conv" -o "$scratch/dumps" "$scratch/disks64.d88" >/dev/null 2>&1
for dump in "$scratch"/dumps/*.2d; do
  "$d88conv" "$dump" "$scratch/d88s/$(basename "$dump" .2d).d88" >/dev/null
done
rm "$scratch/disks64.d88"
dump1=$scratch/dumps/disks64-1.2d
d88file1=$scratch/d88s/disks64-1.d88
dumps=("$scratch"/dumps/*.2d)
d88files=("$scratch"/d88s/*.d88)
[ "${#dumps[@]}" = 64 ] && [ "${#d88files[@]}" = 64 ] || { echo "conv_compare.sh: inputs not made" >&2; exit 1; }

read -r source fstype options < <(findmnt -n -o SOURCE,FSTYPE,OPTIONS -T "$scratch")
echo "Scratch folder $scratch: $fstype on $source ($options)"
echo "Machine: $(nproc) cores"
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

# "median (quartiles Q1..Q3, range MIN..MAX)" of the numbers on standard
# input, one a line; FORMAT prints each number.
spread() {  # FORMAT
  sort -g | awk -v f="$1" '
    { v[NR] = $1 }
    function q(p,   i, k) { i = 1 + (NR - 1) * p; k = int(i); return k == NR ? v[k] : v[k] + (i - k) * (v[k + 1] - v[k]) }
    END { printf f " (quartiles " f ".." f ", range " f ".." f ")\n", q(0.5), q(0.25), q(0.75), v[1], v[NR] }'
}

words() { printf '%q ' "$@"; }
# Three commands a job, in this order: d88conv, the floor, cp.
names=("d88conv 2D -> D88" "floor 2D -> D88" "cp of the dump"
       "d88conv D88 -> 2D" "floor D88 -> 2D" "cp of the D88 file"
       "d88conv -o, 64 dumps" "floor, 64 dumps" "cp of 64 dumps"
       "d88conv -o, 64 D88s" "floor, 64 D88s" "cp of 64 D88 files")
commands=("$(words "$d88conv" "$dump1" disk.d88)" "$(words "$floor" . "$dump1")"
          "$(words cp "$dump1" disk.2d)"
          "$(words "$d88conv" "$d88file1" disk.2d)" "$(words "$floor" . "$d88file1")"
          "$(words cp "$d88file1" disk.d88)"
          "$(words "$d88conv" -o . "${dumps[@]}")" "$(words "$floor" . "${dumps[@]}")"
          "$(words cp "${dumps[@]}" .)"
          "$(words "$d88conv" -o . "${d88files[@]}")" "$(words "$floor" . "${d88files[@]}")"
          "$(words cp "${d88files[@]}" .)")
jobs=${#commands[@]}
if [ "${WAYS:-0}" = 1 ]; then
  for way in --writev --readv --mmap --in-place; do
    names+=("floor $way, 64 dumps")
    commands+=("$(words "$floor" "$way" . "${dumps[@]}")")
  done
fi
count=${#commands[@]}
declare -a times  # times[command * rounds + round]

echo "Wall time: $rounds rounds in shuffled order after $warmups warm-up rounds, each run in a new folder"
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
ratios() {  # A B: A's time over B's within each round
  local r
  for ((r = 0; r < rounds; r++)); do
    awk -v a="${times[$1 * rounds + r]}" -v b="${times[$2 * rounds + r]}" 'BEGIN { printf "%.4f\n", a / b }'
  done
}
for ((i = 0; i < count; i++)); do
  printf '  %-22s %s\n' "${names[$i]}" "$(column "$i" | awk '{ print $1 / 1000 }' | spread '%.2f') ms"
done
echo "Ratios within a round, median (quartiles, range):"
for ((i = 0; i < jobs; i += 3)); do
  printf '  %-42s %s\n' "${names[$i]} / ${names[$((i + 2))]}" "$(ratios "$i" $((i + 2)) | spread '%.2f')"
  printf '  %-42s %s\n' "${names[$((i + 1))]} / ${names[$((i + 2))]}" "$(ratios $((i + 1)) $((i + 2)) | spread '%.2f')"
  printf '  %-42s %s\n' "${names[$i]} / ${names[$((i + 1))]}" "$(ratios "$i" $((i + 1)) | spread '%.2f')"
done
# The other ways against cp of the 64 dumps (command 8) and the floor (7).
for ((i = jobs; i < count; i++)); do
  printf '  %-42s %s\n' "${names[$i]} / ${names[8]}" "$(ratios "$i" 8 | spread '%.2f')"
  printf '  %-42s %s\n' "${names[$i]} / ${names[7]}" "$(ratios "$i" 7 | spread '%.2f')"
done

peak() {  # COMMAND...
  local dir=$scratch/rss r
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$dir"
    mkdir "$dir"
    (cd "$dir" && /usr/bin/time -f %M -o "$scratch/rss.txt" "$@" >/dev/null 2>&1)
    cat "$scratch/rss.txt"
  done
  rm -rf "$dir"
}
echo
echo "Peak resident memory of d88conv over $rounds runs each, median (quartiles, range):"
printf '  %-22s %s\n' "2D -> D88" "$(peak "$d88conv" "$dump1" disk.d88 | spread '%d') KiB"
printf '  %-22s %s\n' "D88 -> 2D" "$(peak "$d88conv" "$d88file1" disk.2d | spread '%d') KiB"
printf '  %-22s %s\n' "-o, 64 D88s" "$(peak "$d88conv" -o . "${d88files[@]}" | spread '%d') KiB"
