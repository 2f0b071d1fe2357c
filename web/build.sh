#!/usr/bin/env bash
# Builds the page into build-web/ (or the folder given): index.html, its
# script and style, fflate.js (the zip library) and worker-source.js: the
# worker the page runs the programs in, as one text: the WebAssembly module
# of the programs' own code (reader, recognition, tables, cutter, d88info's
# report and sector map) inside its loader, and the two kept libraries of
# the checksums (crc-32, js-sha1). The libraries come from web/node_modules
# (npm ci), with their licences. Needs emcc (Debian: emscripten), node and
# npm; nothing is fetched when the page runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build-web}"

# Debian's emcc looks for its JavaScript helpers (acorn) where Debian keeps
# node modules.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
command -v emcc >/dev/null || { echo "web/build.sh: emcc not found (Debian: emscripten)" >&2; exit 1; }
if [ ! -f "$here/node_modules/fflate/umd/index.js" ] || [ ! -f "$here/node_modules/crc-32/crc32.js" ] ||
   [ ! -f "$here/node_modules/js-sha1/build/sha1.min.js" ]; then
  (cd "$here" && npm ci --no-audit --no-fund)
fi

mkdir -p "$out"
# nlohmann-json is header-only; only its own folder joins the include path.
json_include="$out/json-include"
mkdir -p "$json_include"
cp -r /usr/include/nlohmann "$json_include/"

sources=(
  image/d88_image.cpp image/walk_memo.cpp
  tool/disk_layouts.cpp tool/recognition.cpp tool/cutter.cpp tool/output_file.cpp
  console/console.cpp console/cp932.cpp console/shift_jis_text.cpp
  info/report.cpp info/describe.cpp info/text_report.cpp info/json_report.cpp info/svg_report.cpp
  web/d88web.cpp
)
# d88info's checksums: natively zlib and OpenSSL, here the page's libraries.
if [ -f "$root/info/digest.h" ]; then
  sources+=(info/digest.cpp web/digest_web.cpp)
fi
# A fresh module instance serves each chosen file (MODULARIZE), so that
# nothing of one file's run is left for the next; the worker compiles the
# WebAssembly once and instantiates it per file.
(cd "$root" && emcc -std=c++17 -O2 -Wall -Wextra \
  -Iimage -Itool -Iconsole -Iinfo -isystem "$json_include" \
  "${sources[@]}" \
  -sMODULARIZE=1 -sEXPORT_NAME=createD88Module -sENVIRONMENT=web,worker \
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648 \
  -sFORCE_FILESYSTEM=1 -sEXIT_RUNTIME=0 \
  -sEXPORTED_FUNCTIONS=_d88webProcess \
  -sEXPORTED_RUNTIME_METHODS=FS,ccall \
  -o "$out/d88web.js")
rm -rf "$json_include"

cp "$here/index.html" "$here/page.js" "$here/page.css" "$out/"
cp "$here/node_modules/fflate/umd/index.js" "$out/fflate.js"
cp "$here/node_modules/crc-32/crc32.js" "$out/crc32.js"
cp "$here/node_modules/js-sha1/build/sha1.min.js" "$out/sha1.js"
# The worker's whole text as one script of the page: a page opened from
# disk may start a worker only from a blob, and may not read its own files
# to make one.
node -e '
  const fs = require("fs");
  const [out, worker] = process.argv.slice(1);
  const parts = ["crc32.js", "sha1.js", "d88web.js"].map((f) => fs.readFileSync(out + "/" + f, "utf8"));
  // The module itself travels as base64 text inside the worker: a page
  // opened from disk fetches nothing, not even its own files.
  parts.push("var d88WasmBase64 = " + JSON.stringify(fs.readFileSync(out + "/d88web.wasm").toString("base64")) + ";");
  parts.push(fs.readFileSync(worker, "utf8"));
  fs.writeFileSync(out + "/worker-source.js",
    "// Made by web/build.sh: crc32.js, sha1.js, d88web.js, d88web.wasm and worker.js, as one text.\n" +
    "var d88WorkerSource = " + JSON.stringify(parts.join("\n;\n")) + ";\n");
' "$out" "$here/worker.js"
rm "$out/d88web.js" "$out/d88web.wasm" "$out/sha1.js" "$out/crc32.js"
mkdir -p "$out/licences"
cp "$here/node_modules/fflate/LICENSE" "$out/licences/fflate.txt"
cp "$here/node_modules/crc-32/LICENSE" "$out/licences/crc-32.txt"
cp "$here/node_modules/js-sha1/LICENSE.txt" "$out/licences/js-sha1.txt"
cp "$root/LICENSE" "$out/licences/d88cut.txt"
echo "web/build.sh: the page is in $out/index.html"
