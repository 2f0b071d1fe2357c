#!/usr/bin/env bash
# Times d88cut and d88info (its text report), and takes their peak memory,
# on the files built to make the reader's walks as costly as possible: the
# slow image (fixtures/make_slow_image.cpp) and every attack of
# fixtures/walk_attacks.h (every-offset, far-apart, eight-chains,
# many-starts, distinct-ids, four-chains, six-chains, room-filling), each
# made at every size of SIZES, and room-filling also at every size of
# WINDOW, where the memo once outgrew its room. Each program runs RUNS times
# on each file, d88cut in a new folder each time, output to files in the
# scratch folder.
#
# Printed per program and file: the median and the range of the wall time
# (the shell's microsecond clock around GNU time), the median CPU time (user
# + system), the median peak resident memory, and beside it the goal for
# it, 16 times the file's size plus 16 MiB; then what the last run gave: its
# exit status and, for d88cut, the files it wrote and its cutting lines (for
# the slow image, every-offset, far-apart, eight-chains, many-starts,
# distinct-ids and room-filling, the demo disk A's ten files 64 times over),
# for d88info the
# bytes of its report. Last, for each program and file, how much the median
# wall and CPU times grew from the first size to each other one, beside
# what n log n in the file's size allows.
#
# The scratch folder goes to TMPDIR (default /tmp); d88cut replaces 630 of
# the 640 files it writes, which on some file systems costs more than all
# the walking (see bench/compare.sh), so a tmpfs shows the reader's part.
#
# Usage: bench/attack.sh [BUILD_DIR [RUNS]]   (default: build 3)
#   SIZES="16 64"  the files' sizes in MiB (default 16 64), smallest first
#   WINDOW="4.4MB 4.6MB 4.8MB 5.0MB"  room-filling's further sizes (MB is
#                  10^6 bytes; the default is these; "" for none)
#   TMPDIR=DIR     the scratch folder's place (default /tmp)
# Needs GNU time (/usr/bin/time) and bash 5 (EPOCHREALTIME).
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
runs="${2:-3}"
sizes="${SIZES:-16 64}"
window="${WINDOW-4.4MB 4.6MB 4.8MB 5.0MB}"
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "attack.sh: RUNS must be a positive number" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "attack.sh: needs GNU time (apt-get install time)" >&2; exit 1; }
for program in d88cut d88info make_slow_image make_attack_image; do
  [ -x "$build/$program" ] || { echo "attack.sh: no $program in $build (build it first)" >&2; exit 1; }
done
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

names="slow every-offset far-apart eight-chains many-starts distinct-ids four-chains six-chains room-filling"
sizes_of() { if [ "$1" = room-filling ]; then echo $window $sizes; else echo $sizes; fi; }
for size in $sizes; do
  "$build/make_slow_image" "$scratch/slow-$size.d88" 0 "$size" >/dev/null
done
for name in $names; do
  for size in $(sizes_of "$name"); do
    [ "$name" = slow ] || "$build/make_attack_image" "$name" "$scratch/$name-$size.d88" "$size"
  done
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
lowest() { printf '%s\n' "$@" | sort -n | head -1; }
highest() { printf '%s\n' "$@" | sort -n | tail -1; }

declare -A wallOf cpuOf
printf '%-7s %-13s %5s %8s %15s %6s %9s %9s  %s\n' program file size "median s" "range s" "CPU s" \
  "peak KiB" "goal KiB" "last run"
for name in $names; do
  for size in $(sizes_of "$name"); do
    file="$scratch/$name-$size.d88"
    bytes=$(stat -c %s "$file")
    goal=$(((16 * bytes + (16 << 20)) / 1024))
    for program in d88cut d88info; do
      walls=()
      cpus=()
      peaks=()
      for ((i = 0; i < runs; i++)); do
        rm -rf "$scratch/out" && mkdir "$scratch/out"
        status=0
        begin=$EPOCHREALTIME
        (cd "$scratch/out" && /usr/bin/time -f "%M %U %S" -o "$scratch/time" \
          "$build/$program" "$file" >"$scratch/stdout" 2>"$scratch/stderr") || status=$?
        end=$EPOCHREALTIME
        read -r kib user system <"$scratch/time"
        walls+=("$(awk -v b="$begin" -v e="$end" 'BEGIN { printf "%.3f", e - b }')")
        cpus+=("$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')")
        peaks+=("$kib")
      done
      if [ "$program" = d88cut ]; then
        result="status $status, $(ls "$scratch/out" | wc -l) files,"
        result="$result $(grep -c '^cutting' "$scratch/stdout" || true) cutting"
      else
        result="status $status, $(wc -c <"$scratch/stdout") bytes"
      fi
      wallOf[$program,$name,$size]=$(median "${walls[@]}")
      cpuOf[$program,$name,$size]=$(median "${cpus[@]}")
      printf '%-7s %-13s %5s %8s %15s %6s %9s %9s  %s\n' "$program" "$name" "$size" \
        "${wallOf[$program,$name,$size]}" "$(lowest "${walls[@]}")..$(highest "${walls[@]}")" \
        "${cpuOf[$program,$name,$size]}" "$(median "${peaks[@]}")" "$goal" "$result"
    done
  done
done

set -- $sizes
first=$1
shift
[ $# -gt 0 ] || exit 0
echo
echo "growth of the median times from $first MiB (n log n allows the last column)"
printf '%-7s %-13s %4s %8s %8s %8s\n' program file MiB wall CPU "n log n"
for name in $names; do
  for size in "$@"; do
    allowed=$(awk -v a="$first" -v b="$size" \
      'BEGIN { printf "%.2f", b * log(b * 1048576) / (a * log(a * 1048576)) }')
    for program in d88cut d88info; do
      printf '%-7s %-13s %4s %8s %8s %8s\n' "$program" "$name" "$size" \
        "$(awk -v a="${wallOf[$program,$name,$first]}" -v b="${wallOf[$program,$name,$size]}" \
          'BEGIN { printf "%.2f", b / a }')" \
        "$(awk -v a="${cpuOf[$program,$name,$first]}" -v b="${cpuOf[$program,$name,$size]}" \
          'BEGIN { if (a > 0) printf "%.2f", b / a; else print "-" }')" "$allowed"
    done
  done
done
