#!/usr/bin/env bash
# Times d88cut, and takes its peak memory, on the files of at most 16 MiB
# built to make its walks as costly as possible: the slow image
# (fixtures/make_slow_image.cpp) and the attacks on the walk memo
# (fixtures/long_walks.cpp: many-starts, distinct-ids, four-chains,
# six-chains). Each runs RUNS times (default 5) in a new folder; printed are
# the median and the range of the wall time, the median peak resident
# memory, the median CPU time (user + system), and what the run wrote (files, cutting lines), which for the slow
# image and for many-starts and distinct-ids is the demo disk A's ten files
# 64 times over.
#
# The scratch folder goes to TMPDIR (default /tmp); d88cut replaces 630 of
# the 640 files it writes, which on some file systems costs more than all
# the walking (see bench/compare.sh), so a tmpfs shows the reader's part.
#
# Usage: bench/attack.sh [BUILD_DIR [RUNS]]   (default: build 5); needs GNU time.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
runs="${2:-5}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

"$build/make_slow_image" "$scratch/slow.d88" >/dev/null
names="slow"
for name in many-starts distinct-ids four-chains six-chains; do
  "$build/make_attack_image" "$name" "$scratch/$name.d88"
  names="$names $name"
done

printf '%-14s %9s %14s %9s %10s %6s %8s\n' file "median s" "range s" "CPU s" "peak KiB" files cutting
for name in $names; do
  times=()
  cpu=()
  memory=()
  for ((i = 0; i < runs; i++)); do
    rm -rf "$scratch/out" && mkdir "$scratch/out"
    (cd "$scratch/out" && /usr/bin/time -f "%e %M %U %S" -o "$scratch/time" \
      "$build/d88cut" "$scratch/$name.d88" >"$scratch/stdout")
    read -r seconds kib user system <"$scratch/time"
    times+=("$seconds")
    cpu+=("$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')")
    memory+=("$kib")
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  kibs=($(printf '%s\n' "${memory[@]}" | sort -n))
  cpus=($(printf '%s\n' "${cpu[@]}" | sort -n))
  files=$(ls "$scratch/out" | wc -l)
  cutting=$(grep -c '^cutting' "$scratch/stdout" || true)
  printf '%-14s %9s %14s %9s %10s %6s %8s\n' "$name" "${sorted[$((runs / 2))]}" \
    "${sorted[0]}..${sorted[$((runs - 1))]}" "${cpus[$((runs / 2))]}" "${kibs[$((runs / 2))]}" \
    "$files" "$cutting"
done
