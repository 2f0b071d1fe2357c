#!/usr/bin/env bash
# Times d88conv, and takes its peak memory, on the files built to make the
# reader's walks as costly as possible (64 images each): the slow image
# (fixtures/make_slow_image.cpp) and every attack of fixtures/walk_attacks.h,
# at 16 MiB. Each file is converted once refused (no option: every image
# is refused, its tracks examined for 64 records each) and once with --lossy
# (every sector of a track that does not fit looked up by the reader, as
# d88cut looks up its sectors), into a new folder; printed are the wall
# time, the peak resident memory (GNU time), the exit status and the dumps
# written. A run that passes TIMEOUT seconds (default 900) is stopped and
# said so.
#
# Usage: bench/conv_attack.sh [BUILD_DIR]   (default: build); TMPDIR=DIR for
# the scratch folder (default /tmp; a tmpfs shows the reader's part).
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
limit="${TIMEOUT:-900}"
[ -x /usr/bin/time ] || { echo "conv_attack.sh: needs GNU time (apt-get install time)" >&2; exit 1; }
cmake --build "$build" --target d88conv make_slow_image make_attack_image >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

"$build/make_slow_image" "$scratch/slow.d88" >/dev/null
names="slow"
for name in many-starts distinct-ids four-chains six-chains eight-chains far-apart every-offset; do
  "$build/make_attack_image" "$name" "$scratch/$name.d88"
  names="$names $name"
done

printf '%-13s %-8s %10s %10s %7s %6s\n' file run "wall s" "peak KiB" status dumps
for name in $names; do
  for run in refused lossy; do
    options=()
    [ "$run" = lossy ] && options=(--lossy)
    rm -rf "$scratch/out" && mkdir "$scratch/out"
    status=0
    timeout "$limit" /usr/bin/time -f "%e %M" -o "$scratch/time" \
      "$build/d88conv" "${options[@]}" -o "$scratch/out" "$scratch/$name.d88" \
      >/dev/null 2>&1 || status=$?
    if [ "$status" = 124 ]; then
      printf '%-13s %-8s %10s %10s %7s %6s\n' "$name" "$run" ">$limit" - stopped -
      continue
    fi
    # GNU time puts a line of its own first when the status is not 0.
    read -r seconds kib < <(tail -n 1 "$scratch/time")
    printf '%-13s %-8s %10s %10s %7s %6s\n' "$name" "$run" "$seconds" "$kib" "$status" \
      "$(ls "$scratch/out" | wc -l)"
  done
done
