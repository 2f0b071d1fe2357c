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
#   - each of them by the floor;
#   - the 64 D88 files copied into one folder by d88conv --to d88 (each
#     through the reader, in pieces), against cp of them.
#
# The commands alternate, round after round (ROUNDS rounds after WARMUPS
# rounds that are not counted), each in a new folder, as bench/rounds.sh
# runs them. Printed: each command's median wall time with its quartiles
# and range, and the median of the ratios taken within one round, which a
# load that comes and goes touches least (d88conv over cp, the floor over
# cp, d88conv over the floor); then the peak resident memory (GNU time) of
# d88conv on each job.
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
. "$root/bench/rounds.sh"
build=$(realpath -m "${1:-$root/build}")
read_rounds conv_compare.sh "${2:-}"

need=()
command -v hyperfine >/dev/null 2>&1 || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
command -v shuf >/dev/null 2>&1 || need+=(coreutils)
command -v findmnt >/dev/null 2>&1 || need+=(util-linux)
install_needed conv_compare.sh

build_targets "$build" d88conv conv_floor make_bench_image
d88conv=$build/d88conv
floor=$build/conv_floor

make_scratch d88conv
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
# d88conv's copies of files in the format asked for already.
copies=${#commands[@]}
names+=("d88conv --to d88, 64 D88s")
commands+=("$(words "$d88conv" --to d88 -o . "${d88files[@]}")")
count=${#commands[@]}

echo "Wall time: $rounds rounds in shuffled order after $warmups warm-up rounds, each run in a new folder"
run_rounds
print_medians 22
echo "Ratios within a round, median (quartiles, range):"
for ((i = 0; i < jobs; i += 3)); do
  printf '  %-42s %s\n' "${names[$i]} / ${names[$((i + 2))]}" "$(ratios "$i" $((i + 2)) | spread '%.2f')"
  printf '  %-42s %s\n' "${names[$((i + 1))]} / ${names[$((i + 2))]}" "$(ratios $((i + 1)) $((i + 2)) | spread '%.2f')"
  printf '  %-42s %s\n' "${names[$i]} / ${names[$((i + 1))]}" "$(ratios "$i" $((i + 1)) | spread '%.2f')"
done
# The other ways against cp of the 64 dumps (command 8) and the floor (7).
for ((i = jobs; i < copies; i++)); do
  printf '  %-42s %s\n' "${names[$i]} / ${names[8]}" "$(ratios "$i" 8 | spread '%.2f')"
  printf '  %-42s %s\n' "${names[$i]} / ${names[7]}" "$(ratios "$i" 7 | spread '%.2f')"
done
# The copies against cp of the 64 D88 files (command 11).
printf '  %-42s %s\n' "${names[$copies]} / ${names[11]}" "$(ratios "$copies" 11 | spread '%.2f')"

# What d88conv says on standard error is dropped.
echo
echo "Peak resident memory of d88conv over $rounds runs each, median (quartiles, range):"
printf '  %-22s %s\n' "2D -> D88" "$(peak "$d88conv" "$dump1" disk.d88 2>/dev/null | spread '%d') KiB"
printf '  %-22s %s\n' "D88 -> 2D" "$(peak "$d88conv" "$d88file1" disk.2d 2>/dev/null | spread '%d') KiB"
printf '  %-22s %s\n' "-o, 64 D88s" "$(peak "$d88conv" -o . "${d88files[@]}" 2>/dev/null | spread '%d') KiB"
