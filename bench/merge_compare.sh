#!/usr/bin/env bash
# Measures d88merge against `cat`, side by side: d88merge of three copies
# of one synthetic system disk, each missing another track, into a new
# OUT in an empty folder, against `cat` of the same three files into one
# new file there (both read the three files and write a file; d88merge
# writes one disk, `cat` all three).
#
# The commands alternate, round after round (ROUNDS rounds after WARMUPS
# rounds that are not counted), each in a new folder, as bench/rounds.sh
# runs them. Printed: each command's median wall time with its quartiles
# and range, the median of the ratios taken within one round (which a load
# that comes and goes touches least), and the peak resident memory (GNU
# time) over as many runs. It first checks that the merge is the whole
# disk.
#
# usage: bench/merge_compare.sh [BUILD_DIR [ROUNDS]]   (default: build 30)
#   TMPDIR=DIR       where the scratch folder goes (default /tmp)
#   WARMUPS=N        rounds run first and not counted (default 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/rounds.sh"
build=$(realpath -m "${1:-$root/build}")
read_rounds merge_compare.sh "${2:-}"
for tool in hyperfine shuf findmnt; do
  command -v "$tool" >/dev/null 2>&1 || { echo "merge_compare.sh: please install $tool" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "merge_compare.sh: please install GNU time (Debian: time)" >&2; exit 1; }

build_targets "$build" d88merge make_merge_copies
d88merge=$build/d88merge

make_scratch d88merge
mkdir "$scratch/copies"
"$build/make_merge_copies" "$scratch/copies"
copies=("$scratch/copies/copy1.d88" "$scratch/copies/copy2.d88" "$scratch/copies/copy3.d88")
read -r _ fstype _ < <(findmnt -n -o SOURCE,FSTYPE,OPTIONS -T "$scratch")
echo "Scratch folder $scratch ($fstype); $(nproc) cores"
echo "Three copies of $(stat -c %s "${copies[0]}") bytes or so, each missing a track"
echo

mkdir "$scratch/check"
(cd "$scratch/check" && "$d88merge" out.d88 "${copies[@]}" >/dev/null)
cmp -s "$scratch/copies/whole.d88" "$scratch/check/out.d88" ||
  { echo "merge_compare.sh: d88merge did not give the whole disk" >&2; exit 1; }

names=("d88merge of 3 copies" "cat of 3 copies")
commands=("$(words "$d88merge" out.d88 "${copies[@]}")" "$(words cat "${copies[@]}")")
outputs=("" ./out.d88)

echo "Wall time: $rounds rounds after $warmups warm-up rounds, the order shuffled each round, each run in a new folder"
run_rounds
print_medians 22
echo "Ratios within a round, median (quartiles, range):"
printf '  %-30s %s\n' "d88merge / cat" "$(ratios 0 1 | spread '%.2f')"

echo
echo "Peak resident memory over $rounds runs each, median (quartiles, range):"
printf '  %-22s %s\n' "d88merge" "$(peak "$d88merge" out.d88 "${copies[@]}" | spread '%d') KiB"
printf '  %-22s %s\n' "cat" "$(peak cat "${copies[@]}" | spread '%d') KiB"
