#!/usr/bin/env bash
# Measures d88cut against the plainest tools doing the same job, in one run:
#
#   - a file of 64 synthetic system disks: d88cut on it (640 files written)
#     against `split -n 640` of the same file (one read, 640 files written);
#   - a file of one system disk: d88cut on it against `cp` of it.
#
# The commands alternate for ROUNDS rounds, each in a fresh scratch folder,
# after one warm-up round; the medians and their ratios are printed. Then,
# from one traced run each, the system calls per sector lookup (strace),
# the bytes read from the kernel per byte of image and per byte delivered,
# the peak resident memory (GNU time) of d88cut on both files, and which
# system calls its time in the kernel goes to.
#
# usage: bench/compare.sh [BUILD_DIR [ROUNDS]]   (default: build 15)
#
# With BASELINE=PATH in the environment, another d88cut executable (say, one
# built from an older commit) joins the rounds on both files, and the ratios
# of this build's medians to its medians are printed too.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
rounds=${2:-15}

# strace and GNU time (not the shell's keyword) are Debian packages.
need=()
command -v strace >/dev/null 2>&1 || need+=(strace)
[ -x /usr/bin/time ] || need+=(time)
command -v split >/dev/null 2>&1 || need+=(coreutils)
if [ "${#need[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "compare.sh: please install ${need[*]} (e.g. apt-get install ${need[*]})" >&2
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
cmake --build "$build" --target d88cut make_bench_image >/dev/null
d88cut=$build/d88cut
generator=$build/make_bench_image

scratch=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/d88cut-bench.XXXXXX")")
trap 'rm -rf "$scratch"' EXIT
disks64=$scratch/disks64.d88
disk1=$scratch/disk1.d88
lookups_per_disk=$("$generator" 64 "$disks64")
"$generator" 1 "$disk1" >/dev/null
size64=$(stat -c %s "$disks64")
size1=$(stat -c %s "$disk1")

now_us() {
  local t=$EPOCHREALTIME
  echo "${t//[.,]/}"
}

# Runs a command in a new, empty scratch folder and prints its wall time in
# microseconds; the folder is removed afterwards, outside the timing.
timed() {
  local dir=$scratch/run
  rm -rf "$dir"
  mkdir "$dir"
  local start end
  start=$(now_us)
  (cd "$dir" && "$@" >/dev/null)
  end=$(now_us)
  rm -rf "$dir"
  echo $((end - start))
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

baseline=${BASELINE:-}
declare -a t_cut64 t_split t_cut1 t_cp t_base64 t_base1
for ((round = 0; round <= rounds; round++)); do
  a=$(timed "$d88cut" "$disks64")
  b=$(timed split -n 640 "$disks64")
  c=$(timed "$d88cut" "$disk1")
  d=$(timed cp "$disk1" disk.d88)
  if [ -n "$baseline" ]; then
    e=$(timed "$baseline" "$disks64")
    f=$(timed "$baseline" "$disk1")
  fi
  if [ "$round" -gt 0 ]; then  # round 0 warms the page cache
    t_cut64+=("$a"); t_split+=("$b"); t_cut1+=("$c"); t_cp+=("$d")
    if [ -n "$baseline" ]; then t_base64+=("$e"); t_base1+=("$f"); fi
  fi
done
m_cut64=$(printf '%s\n' "${t_cut64[@]}" | median)
m_split=$(printf '%s\n' "${t_split[@]}" | median)
m_cut1=$(printf '%s\n' "${t_cut1[@]}" | median)
m_cp=$(printf '%s\n' "${t_cp[@]}" | median)

echo "Wall time, median of $rounds alternating rounds (microseconds):"
awk -v a="$m_cut64" -v b="$m_split" -v c="$m_cut1" -v d="$m_cp" 'BEGIN {
  printf "  d88cut, 64 disks   %8d    split -n 640  %8d    ratio %.2f\n", a, b, a / b
  printf "  d88cut, 1 disk     %8d    cp            %8d    ratio %.2f\n", c, d, c / d
}'
if [ -n "$baseline" ]; then
  m_base64=$(printf '%s\n' "${t_base64[@]}" | median)
  m_base1=$(printf '%s\n' "${t_base1[@]}" | median)
  awk -v a="$m_base64" -v b="$m_split" -v c="$m_base1" -v d="$m_cp" -v e="$m_cut64" -v f="$m_cut1" 'BEGIN {
    printf "  baseline, 64 disks %8d    (to split %.2f, this build to baseline %.2f)\n", a, a / b, e / a
    printf "  baseline, 1 disk   %8d    (to cp %.2f, this build to baseline %.2f)\n", c, c / d, f / c
  }'
fi

# One traced run of d88cut on FILE: the system calls by kind, and those on
# the input file (lines naming it, as strace -y shows descriptors) and on
# the output files (their temporaries, and the renames).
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
  local rss
  rss=$(cd "$scratch" && mkdir -p rss && cd rss &&
        /usr/bin/time -v "$d88cut" "$file" 2>&1 >/dev/null |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
  rm -rf "$scratch/rss"
  local lookups=$((lookups_per_disk * disks))
  echo
  echo "d88cut on $label ($size bytes, $lookups sector lookups, $((disks * 10)) files):"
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
    /d88cut-[0-9]+\.tmp/ { output++ }
    END {
      printf "  on the input file      %7d  (%.3f per lookup: %d reads, %d seeks)\n", input, input / lookups, reads, seeks
      printf "  on the output files    %7d  (%.2f per file)\n", output, output / files
      printf "  bytes read from input  %7d  (%.2f per image byte, %.2f per byte delivered)\n", bytes, bytes / size, bytes / delivered
    }' files="$((disks * 10))" "$scratch/log"
  echo "  peak resident memory   $rss KiB"
  awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { if (n < 3) line = line sprintf("%s%s %.0f%%", n ? ", " : "", $NF, $1); n++ }
       END { print "  time in system calls   " line "  (strace -c -w, the largest shares)" }' \
    "$scratch/summary$disks"
}

trace "$disk1" "$size1" 1 "1 system disk"
trace "$disks64" "$size64" 64 "64 system disks"
echo
echo "Peak resident memory of cp on the 1-disk file, for scale:" \
  "$(/usr/bin/time -v cp "$disk1" "$scratch/copy.d88" 2>&1 >/dev/null |
     awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }') KiB"
echo
echo "Per-call counts of the 64-disk run (strace -c -w -f):"
awk 'NR > 2 && $1 !~ /^-/ { printf "  %-16s %8d\n", $NF, $4 }' "$scratch/summary64"
