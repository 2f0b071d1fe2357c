#!/usr/bin/env bash
# Builds the page into build-web/ (or the folder given; the WebAssembly
# build goes to build-wasm/ beside it): index.html, its
# script and style, fflate.js (the zip library) and worker-source.js: the
# worker the page runs the programs in, as one text: the WebAssembly module
# of the programs' own code (reader, recognition, tables, cutter, d88info's
# report and sector map) inside its loader, and the two kept libraries of
# the checksums (crc-32, and hash-wasm's SHA-1), and inside it the text of
# the helpers it hashes the report's files in (digest_worker.js with the
# same two libraries). The libraries come from web/node_modules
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
   [ ! -f "$here/node_modules/hash-wasm/dist/sha1.umd.min.js" ]; then
  (cd "$here" && npm ci --no-audit --no-fund)
fi

mkdir -p "$out"
# The module: the programs' libraries built by their own CMake lists with
# emcc (in build-wasm/ beside the page's folder), linked under the page's
# entry point web/d88web.cpp. For WebAssembly those lists take d88info's
# checksums from the page's libraries (info/digest_web.cpp) and Shift-JIS
# names from the browser's decoder (words/shift_jis_text_web.cpp), as the
# C library here knows no code page 932.
wasm_build="${D88WEB_WASM_BUILD:-$(dirname "$out")/build-wasm}"
emcmake cmake -S "$root" -B "$wasm_build" -DCMAKE_BUILD_TYPE=Release -DD88CUT_BUILD_TESTS=OFF >/dev/null
cmake --build "$wasm_build" -j"$(nproc)" --target d88web
cp "$wasm_build/d88web.js" "$wasm_build/d88web.wasm" "$out/"

cp "$here/index.html" "$here/page.js" "$here/page.css" "$out/"
cp "$here/node_modules/fflate/umd/index.js" "$out/fflate.js"
cp "$here/node_modules/crc-32/crc32.js" "$out/crc32.js"
cp "$here/node_modules/hash-wasm/dist/sha1.umd.min.js" "$out/sha1.js"
# The worker's whole text as one script of the page: a page opened from
# disk may start a worker only from a blob, and may not read its own files
# to make one.
node -e '
  const fs = require("fs");
  const [out, worker, digestWorker] = process.argv.slice(1);
  const parts = ["crc32.js", "sha1.js", "d88web.js"].map((f) => fs.readFileSync(out + "/" + f, "utf8"));
  // The module itself travels as base64 text inside the worker: a page
  // opened from disk fetches nothing, not even its own files.
  parts.push("var d88WasmBase64 = " + JSON.stringify(fs.readFileSync(out + "/d88web.wasm").toString("base64")) + ";");
  // The helpers that hash the files of the report, started by the worker from
  // a text of their own: the two checksum libraries and digest_worker.js.
  const helper = ["crc32.js", "sha1.js"].map((f) => fs.readFileSync(out + "/" + f, "utf8"));
  helper.push(fs.readFileSync(digestWorker, "utf8"));
  parts.push("var d88HelperSource = " + JSON.stringify(helper.join("\n;\n")) + ";");
  parts.push(fs.readFileSync(worker, "utf8"));
  fs.writeFileSync(out + "/worker-source.js",
    "// Made by web/build.sh: crc32.js, sha1.js, d88web.js, d88web.wasm, digest_worker.js and worker.js, as one text.\n" +
    "var d88WorkerSource = " + JSON.stringify(parts.join("\n;\n")) + ";\n");
' "$out" "$here/worker.js" "$here/digest_worker.js"
rm "$out/d88web.js" "$out/d88web.wasm" "$out/sha1.js" "$out/crc32.js"
mkdir -p "$out/licences"
cp "$here/node_modules/fflate/LICENSE" "$out/licences/fflate.txt"
cp "$here/node_modules/crc-32/LICENSE" "$out/licences/crc-32.txt"
cp "$here/node_modules/hash-wasm/LICENSE" "$out/licences/hash-wasm.txt"
cp "$root/LICENSE" "$out/licences/d88cut.txt"
echo "web/build.sh: the page is in $out/index.html"
