#!/usr/bin/env bash
# Measures d88cut against the plainest programs doing the same job, side by
# side:
#
#   - a file of 64 synthetic system disks: d88cut on it (640 files written)
#     against the floor, bench/cut_floor.c (a plain C program, statically
#     linked, that knows where every file lies, reads each image once and
#     writes the same files the same safe way: lstat, a temporary, one
#     write, rename), and against `split -n 640` of the same file (one
#     read, 640 files written in place);
#   - a file of one system disk: d88cut on it against the floor and `cp`.
#
# The commands alternate, round after round (ROUNDS rounds after WARMUPS
# rounds that are not counted), each in a new folder, as bench/rounds.sh
# runs them. Printed: each command's median wall time with its quartiles
# and range, and the medians of the ratios taken within one round, which a
# load that comes and goes touches least. Then the peak
# resident memory (GNU time) of each command over as many runs, and from
# one traced run each, the system calls per sector lookup (strace), the
# bytes read from the kernel per byte of image and per byte delivered, and
# which system calls d88cut's time in the kernel goes to.
#
# First of all it says what file system the scratch folder is on, with its
# mount options and whether it has a journal: renaming a new file over an
# old one costs very different times on tmpfs, on a journaled ext4 and on
# an ext4 without a journal mounted with `discard`, and d88cut replaces
# 630 of the 640 files it writes from the 64-disk file.
#
# usage: bench/compare.sh [BUILD_DIR [ROUNDS]]   (default: build 30)
#   TMPDIR=DIR       where the scratch folder goes (default /tmp)
#   WARMUPS=N        rounds run first and not counted (default 3)
#   BASELINE=PATH    another d88cut executable (say, one built from an older
#                    commit) joins the rounds on both files, and the ratios
#                    of this build to it are printed too
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/rounds.sh"
build=$(realpath -m "${1:-$root/build}")
read_rounds compare.sh "${2:-}"
baseline=${BASELINE:-}

# hyperfine, strace and GNU time (not the shell's keyword) are Debian
# packages; findmnt comes with util-linux.
need=()
command -v hyperfine >/dev/null 2>&1 || need+=(hyperfine)
command -v strace >/dev/null 2>&1 || need+=(strace)
[ -x /usr/bin/time ] || need+=(time)
command -v split >/dev/null 2>&1 || need+=(coreutils)
command -v findmnt >/dev/null 2>&1 || need+=(util-linux)
command -v shuf >/dev/null 2>&1 || need+=(coreutils)
install_needed compare.sh

build_targets "$build" d88cut make_bench_image cut_floor
d88cut=$build/d88cut
generator=$build/make_bench_image
floor=$build/cut_floor

make_scratch d88cut
disks64=$scratch/disks64.d88
disk1=$scratch/disk1.d88
lookups_per_disk=$("$generator" 64 "$disks64")
"$generator" 1 "$disk1" >/dev/null
size64=$(stat -c %s "$disks64")
size1=$(stat -c %s "$disk1")

# What the figures stand on: the file system of the scratch folder, its
# mount options, and its journal. ext3 and ext4 keep theirs through jbd2,
# which lists every journaled device in /proc/fs/jbd2 as NAME-INODE.
filesystem() {
  local source fstype options journal device
  read -r source fstype options < <(findmnt -n -o SOURCE,FSTYPE,OPTIONS -T "$scratch")
  case $fstype in
    ext3 | ext4)
      device=$(basename "$(realpath "$source" 2>/dev/null || echo "$source")")
      if compgen -G "/proc/fs/jbd2/$device-*" >/dev/null; then
        journal="with a journal"
      elif [ -d /proc/fs/jbd2 ] && [ -d "/proc/fs/ext4/$device" ]; then
        journal="without a journal"
      else
        journal="journal unknown"
      fi
      ;;
    xfs) journal="with a journal (the XFS log)" ;;
    btrfs | zfs) journal="copy-on-write, no journal" ;;
    tmpfs | ramfs) journal="in memory, no journal" ;;
    *) journal="journal unknown" ;;
  esac
  echo "Scratch folder $scratch: $fstype on $source, $journal"
  echo "  mount options: $options"
  case ",$options,:$journal" in
    *,discard,*:"without a journal")
      echo "  (discard without a journal: a rename over a file waits for the old file's blocks to be discarded)" ;;
    *,discard,*) echo "  (discard: freed blocks are discarded as the journal commits)" ;;
  esac
}
filesystem
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo

names=("d88cut, 64 disks" "split -n 640" "d88cut, 1 disk" "cp" "floor, 64 disks" "floor, 1 disk")
commands=("$(words "$d88cut" "$disks64")" "$(words split -n 640 "$disks64")"
          "$(words "$d88cut" "$disk1")" "$(words cp "$disk1" disk.d88)"
          "$(words "$floor" "$disks64")" "$(words "$floor" "$disk1")")
if [ -n "$baseline" ]; then
  names+=("baseline, 64 disks" "baseline, 1 disk")
  commands+=("$(words "$baseline" "$disks64")" "$(words "$baseline" "$disk1")")
fi

echo "Wall time: $rounds alternating rounds after $warmups warm-up rounds, the order shuffled each round, each run in a new folder"
run_rounds
print_medians 20
echo "Ratios within a round, median (quartiles, range):"
printf '  %-36s %s\n' "d88cut, 64 disks / floor" "$(ratios 0 4 | spread '%.2f')"
printf '  %-36s %s\n' "d88cut, 1 disk / floor" "$(ratios 2 5 | spread '%.2f')"
printf '  %-36s %s\n' "d88cut, 64 disks / split -n 640" "$(ratios 0 1 | spread '%.2f')"
printf '  %-36s %s\n' "d88cut, 1 disk / cp" "$(ratios 2 3 | spread '%.2f')"
if [ -n "$baseline" ]; then
  printf '  %-36s %s\n' "d88cut / baseline, 64 disks" "$(ratios 0 6 | spread '%.2f')"
  printf '  %-36s %s\n' "d88cut / baseline, 1 disk" "$(ratios 2 7 | spread '%.2f')"
fi

echo
echo "Peak resident memory over $rounds runs each, median (quartiles, range):"
printf '  %-20s %s\n' "d88cut, 64 disks" "$(peak "$d88cut" "$disks64" | spread '%d') KiB"
printf '  %-20s %s\n' "d88cut, 1 disk" "$(peak "$d88cut" "$disk1" | spread '%d') KiB"
printf '  %-20s %s\n' "split -n 640" "$(peak split -n 640 "$disks64" | spread '%d') KiB"
printf '  %-20s %s\n' "cp" "$(peak cp "$disk1" disk.d88 | spread '%d') KiB"
printf '  %-20s %s\n' "floor, 64 disks" "$(peak "$floor" "$disks64" | spread '%d') KiB"
printf '  %-20s %s\n' "floor, 1 disk" "$(peak "$floor" "$disk1" | spread '%d') KiB"

# One traced run of d88cut on FILE: the system calls by kind, and those on
# the input file (lines naming it, as strace -y shows descriptors) and on
# the output files (those naming their temporaries: open, write, mode,
# close and rename).
trace() {
  local file=$1 size=$2 disks=$3 label=$4
  local dir=$scratch/trace
  rm -rf "$dir"
  mkdir "$dir"
  (cd "$dir" && strace -f -c -w -o "$scratch/summary$disks" "$d88cut" "$file" >/dev/null)
  rm -rf "$dir"
  mkdir "$dir"
  (cd "$dir" && strace -f -y -o "$scratch/log" "$d88cut" "$file" >/dev/null)
  rm -rf "$dir"
  local lookups=$((lookups_per_disk * disks))
  echo
  echo "d88cut on $label ($size bytes, $lookups sector lookups, $((disks * 10)) files), one traced run:"
  awk -v lookups="$lookups" '$NF == "total" { printf "  all system calls       %7d  (%.3f per lookup)\n", $4, $4 / lookups }' \
    "$scratch/summary$disks"
  awk -v path="$file" -v lookups="$lookups" -v size="$size" -v delivered="$((lookups * 256))" '
    $2 ~ /^(\+\+\+|---|execve\()/ { next }
    index($0, "<" path ">") || index($0, "\"" path "\"") {
      input++
      if ($2 ~ /^(read|pread64)\(/) { reads++; bytes += $NF }
      else if ($2 ~ /^lseek\(/) { seeks++ }
      next
    }
    /\.d88cut-[0-9a-f]+\.tmp/ { output++ }
    END {
      printf "  on the input file      %7d  (%.3f per lookup: %d reads, %d seeks)\n", input, input / lookups, reads, seeks
      printf "  on the output files    %7d  (%.2f per file)\n", output, output / files
      printf "  bytes read from input  %7d  (%.2f per image byte, %.2f per byte delivered)\n", bytes, bytes / size, bytes / delivered
    }' files="$((disks * 10))" "$scratch/log"
  awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { if (n < 3) line = line sprintf("%s%s %.0f%%", n ? ", " : "", $NF, $1); n++ }
       END { print "  time in system calls   " line "  (strace -c -w, the largest shares)" }' \
    "$scratch/summary$disks"
}

trace "$disk1" "$size1" 1 "1 system disk"
trace "$disks64" "$size64" 64 "64 system disks"
# The floor's system calls on the same files, for comparison.
for file in "$disk1" "$disks64"; do
  rm -rf "$scratch/trace"
  mkdir "$scratch/trace"
  (cd "$scratch/trace" && strace -f -c -o "$scratch/floor" "$floor" "$file" >/dev/null)
  awk -v label="$(basename "$file")" '$NF == "total" { printf "\nThe floor on %s: %d system calls\n", label, $4 }' "$scratch/floor"
done
rm -rf "$scratch/trace"
echo
echo "Per-call counts of the 64-disk run (strace -c -w -f):"
awk 'NR > 2 && $1 !~ /^-/ { printf "  %-16s %8d\n", $NF, $4 }' "$scratch/summary64"
echo
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
