#!/usr/bin/env bash
# The reader's speed as WebAssembly against native: builds
# web/bench/reader_loop.cpp with g++ -O2 and with emcc -O2 (run in node, the
# engine of Chromium), runs both and prints each loop's nanoseconds per
# sector and the ratio wasm / native.
#   web/bench/reader_ratio.sh [SCRATCH-FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="${1:-$(mktemp -d)}"
mkdir -p "$work"
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
sources=(web/bench/reader_loop.cpp image/d88_image.cpp image/block_input.cpp platform/input_file_posix.cpp
  image/walk_memo.cpp image/walk_memo_arena.cpp image/walk_memo_build.cpp image/walk_memo_lookup.cpp
  image/raw_2d.cpp fixtures/d88_builder.cpp fixtures/disk_set.cpp)
includes=(-I.)
cd "$root"
g++ -std=c++17 -O2 "${includes[@]}" "${sources[@]}" -o "$work/reader_loop"
emcc -std=c++17 -O2 "${includes[@]}" "${sources[@]}" -sSINGLE_FILE=1 -sENVIRONMENT=node \
  -sALLOW_MEMORY_GROWTH=1 -o "$work/reader_loop.js"
(cd "$work" && ./reader_loop native.d88) > "$work/native.txt"
(cd "$work" && node reader_loop.js wasm.d88) > "$work/wasm.txt"
paste -d'\t' "$work/native.txt" "$work/wasm.txt" | awk -F'\t' '{
  n = $1; w = $2
  split(n, a, " "); split(w, b, " ")
  nv = a[length(a) - 1] + 0; wv = b[length(b) - 1] + 0
  label = n; sub(/ [0-9.]+ ns.*$/, "", label)
  printf "%-20s native %8.1f ns  wasm %8.1f ns  wasm/native %.2f\n", label, nv, wv, wv / nv
}'
