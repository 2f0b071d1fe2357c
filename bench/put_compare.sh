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
# not counted), each in a new folder, as bench/rounds.sh runs them.
# Printed: each command's median wall time with its quartiles and range,
# the median of the ratios taken within one round (which a load that comes
# and goes touches least), and the peak resident memory (GNU time) over as
# many runs.
#
# With BEFORE naming another d88put (the one before a change, built
# elsewhere), it runs in the same rounds on both files, and its ratios to
# cp and its memory are printed beside.
#
# usage: bench/put_compare.sh [BUILD_DIR [ROUNDS]]   (default: build 30)
#   TMPDIR=DIR       where the scratch folder goes (default /tmp)
#   WARMUPS=N        rounds run first and not counted (default 3)
#   BEFORE=PROGRAM   another d88put to time beside (default: none)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/rounds.sh"
build=$(realpath -m "${1:-$root/build}")
read_rounds put_compare.sh "${2:-}"
for tool in hyperfine shuf; do
  command -v "$tool" >/dev/null 2>&1 || { echo "put_compare.sh: please install $tool" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "put_compare.sh: please install GNU time (Debian: time)" >&2; exit 1; }

build_targets "$build" d88cut d88put make_bench_image
d88put=$build/d88put

make_scratch d88put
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

names=("d88put, 1 disk" "cp, 1 disk" "d88put, 64 disks" "cp, 64 disks")
commands=("$(words "$d88put" "$disk1" out.d88 "${files[@]}")" "$(words cp "$disk1" out.d88)"
          "$(words "$d88put" "$disks64" out.d88 "${files[@]}")" "$(words cp "$disks64" out.d88)")
before=${BEFORE:-}
if [ -n "$before" ]; then
  before=$(realpath "$before")
  [ -x "$before" ] || { echo "put_compare.sh: BEFORE is no program: $before" >&2; exit 1; }
  names+=("before, 1 disk" "before, 64 disks")
  commands+=("$(words "$before" "$disk1" out.d88 "${files[@]}")"
             "$(words "$before" "$disks64" out.d88 "${files[@]}")")
fi

# The bytes written are what they should be: ten unchanged files give the
# image back.
mkdir "$scratch/check"
(cd "$scratch/check" && "$d88put" "$disk1" out.d88 "${files[@]}" >/dev/null)
cmp -s "$disk1" "$scratch/check/out.d88" || { echo "put_compare.sh: d88put changed the image" >&2; exit 1; }

echo "Wall time: $rounds rounds after $warmups warm-up rounds, the order shuffled each round, each run in a new folder"
run_rounds
print_medians 20
echo "Ratios within a round, median (quartiles, range):"
printf '  %-30s %s\n' "d88put, 1 disk / cp" "$(ratios 0 1 | spread '%.2f')"
printf '  %-30s %s\n' "d88put, 64 disks / cp" "$(ratios 2 3 | spread '%.2f')"
if [ -n "$before" ]; then
  printf '  %-30s %s\n' "before, 1 disk / cp" "$(ratios 4 1 | spread '%.2f')"
  printf '  %-30s %s\n' "before, 64 disks / cp" "$(ratios 5 3 | spread '%.2f')"
fi

echo
echo "Peak resident memory over $rounds runs each, median (quartiles, range):"
printf '  %-20s %s\n' "d88put, 1 disk" "$(peak "$d88put" "$disk1" out.d88 "${files[@]}" | spread '%d') KiB"
printf '  %-20s %s\n' "d88put, 64 disks" "$(peak "$d88put" "$disks64" out.d88 "${files[@]}" | spread '%d') KiB"
printf '  %-20s %s\n' "cp, 1 disk" "$(peak cp "$disk1" out.d88 | spread '%d') KiB"
if [ -n "$before" ]; then
  printf '  %-20s %s\n' "before, 1 disk" "$(peak "$before" "$disk1" out.d88 "${files[@]}" | spread '%d') KiB"
  printf '  %-20s %s\n' "before, 64 disks" "$(peak "$before" "$disks64" out.d88 "${files[@]}" | spread '%d') KiB"
fi
