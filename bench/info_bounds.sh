#!/usr/bin/env bash
# Times d88info, and takes its peak memory and the size of what it writes,
# for each way of asking (the text, --sectors, --json, --json --sectors,
# --svg, --check) on the files built to push its report to its bounds: the files of
# long walks (fixtures/make_walk_image.cpp: 64 images whose 10,496 tracks
# each start a walk of their own, of 218 KB and of 1.1 MB; one image of
# 164 tracks into 65,536 records), 64 images whose tracks all lead into one
# chain each (make_chain_image), the slow image, and the attack files of
# fixtures/walk_attacks.h, at SIZE MiB.
#
# Each way runs RUNS times on each file, output to a file in the scratch
# folder (a tmpfs shows d88info's part best). Printed per file and way: the
# median and range of the wall time (the shell's microsecond clock around
# GNU time), the median peak resident memory beside its goal (16 times the
# file's size plus 16 MiB), and the bytes written beside the goal for them
# (128 MiB for any input of up to 16 MiB).
#
# Usage: bench/info_bounds.sh [BUILD_DIR [RUNS]]   (default: build 3)
#   SIZE=16       the attack files' and the slow image's size in MiB
#   TMPDIR=DIR    the scratch folder's place (default /tmp)
# Needs GNU time (/usr/bin/time) and bash 5 (EPOCHREALTIME).
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
runs="${2:-3}"
size="${SIZE:-16}"
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "info_bounds.sh: RUNS must be a positive number" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "info_bounds.sh: needs GNU time (apt-get install time)" >&2; exit 1; }
for program in d88info make_walk_image make_chain_image make_slow_image make_attack_image; do
  [ -x "$build/$program" ] || { echo "info_bounds.sh: no $program in $build (build it first)" >&2; exit 1; }
done
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

"$build/make_walk_image" "$scratch/walk218k.d88" 64 10880 >/dev/null
"$build/make_walk_image" "$scratch/walk64.d88" 64 >/dev/null
"$build/make_walk_image" "$scratch/walk1.d88" 1 >/dev/null
"$build/make_chain_image" "$scratch/chains.d88" 64 300 >/dev/null
"$build/make_slow_image" "$scratch/slow.d88" 0 "$size" >/dev/null
attacks="every-offset far-apart eight-chains many-starts distinct-ids"
for name in $attacks; do
  "$build/make_attack_image" "$name" "$scratch/$name.d88" "$size"
done
files="walk218k walk64 walk1 chains slow $attacks"

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
lowest() { printf '%s\n' "$@" | sort -n | head -1; }
highest() { printf '%s\n' "$@" | sort -n | tail -1; }

ways=("text" "--sectors" "--json" "--json --sectors" "--svg" "--check")
printf '%-13s %9s %-16s %8s %13s %9s %9s %12s\n' file KiB way "median s" "range s" \
  "peak KiB" "goal KiB" "bytes out"
for name in $files; do
  file="$scratch/$name.d88"
  bytes=$(stat -c %s "$file")
  goal=$(((16 * bytes + (16 << 20)) / 1024))
  for way in "${ways[@]}"; do
    options=$way
    [ "$way" = text ] && options=""
    walls=()
    peaks=()
    for ((i = 0; i < runs; i++)); do
      begin=$EPOCHREALTIME
      status=0
      # shellcheck disable=SC2086
      /usr/bin/time -f "%M" -o "$scratch/time" "$build/d88info" $options "$file" >"$scratch/out" ||
        status=$?
      end=$EPOCHREALTIME
      # --check says 1 of a file whose files d88cut does not get whole, as
      # of most of these.
      [ "$status" -eq 0 ] || { [ "$way" = --check ] && [ "$status" -eq 1 ]; } || exit "$status"
      walls+=("$(awk -v b="$begin" -v e="$end" 'BEGIN { printf "%.3f", e - b }')")
      # GNU time puts a line on a status other than 0 before the figure.
      peaks+=("$(tail -1 "$scratch/time")")
    done
    printf '%-13s %9s %-16s %8s %13s %9s %9s %12s\n' "$name" "$((bytes / 1024))" "$way" \
      "$(median "${walls[@]}")" "$(lowest "${walls[@]}")..$(highest "${walls[@]}")" \
      "$(median "${peaks[@]}")" "$goal" "$(stat -c %s "$scratch/out")"
  done
done
