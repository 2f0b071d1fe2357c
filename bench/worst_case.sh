#!/usr/bin/env bash
# Times d88cut on the slowest D88 file of at most 16 MiB that we know of
# for a reader that walks in full (see fixtures/make_slow_image.cpp: 64
# images whose 50,112 walks each pass over about a million records; the
# reader's walk memo answers them), and checks that it still cuts exactly
# the demo disk A's ten files. bench/attack.sh times the other attacks.
#
# Usage: bench/worst_case.sh [BUILD_DIR [DUMMY_DATA]]   (default: build 0)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
dummy="${2:-0}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

"$build/make_slow_image" "$scratch/slow.d88" "$dummy"
"$build/make_demo_image" "$scratch/demo.d88"
mkdir "$scratch/reference" "$scratch/out"
(cd "$scratch/reference" && "$build/d88cut" "$scratch/demo.d88" >/dev/null)

TIMEFORMAT=%R
seconds=$( { time (cd "$scratch/out" && "$build/d88cut" "$scratch/slow.d88" >"$scratch/stdout"); } 2>&1 )

files="PROG PROG2 PSGDRV OPMDRV OP NORMAL1 NORMAL2 FENU1 FENU2 FENU3"
[ "$(ls "$scratch/out" | wc -l)" -eq 10 ] || { echo "unexpected files" >&2; exit 1; }
for f in $files; do
  cmp -s "$scratch/reference/$f" "$scratch/out/$f" || { echo "$f differs" >&2; exit 1; }
done
[ "$(grep -c '^cutting' "$scratch/stdout")" -eq 640 ] || { echo "unexpected output" >&2; exit 1; }
echo "d88cut on the worst case: $seconds s (output checked)"
