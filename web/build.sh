#!/usr/bin/env bash
# Builds the page into build-web/ (or the folder given): index.html, the
# WebAssembly module of the programs' own code (reader, recognition, tables,
# cutter, d88info's report and sector map) with its loader in one file
# d88web.js, the page's script and style, and the two kept libraries it uses
# (fflate for the zip, crc-32 and js-sha1 for the checksums), copied from
# web/node_modules with their licences.
# Needs emcc (Debian: emscripten) and npm; nothing is fetched at run time.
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
  image/d88_image.cpp
  tool/disk_layouts.cpp tool/recognition.cpp tool/cutter.cpp tool/output_file.cpp
  console/console.cpp console/cp932.cpp console/shift_jis_text.cpp
  info/report.cpp info/describe.cpp info/text_report.cpp info/json_report.cpp info/svg_report.cpp
  web/d88web.cpp
)
# d88info's checksums: natively zlib and OpenSSL, here the page's libraries.
if [ -f "$root/info/digest.h" ]; then
  sources+=(info/digest.cpp web/digest_web.cpp)
fi
# One file: the WebAssembly module travels inside d88web.js, so that the
# page also works opened from disk, where a browser fetches nothing.
# A fresh module instance serves each chosen file (MODULARIZE), so that
# nothing of one file's run is left for the next.
(cd "$root" && emcc -std=c++17 -O2 -Wall -Wextra \
  -Iimage -Itool -Iconsole -Iinfo -isystem "$json_include" \
  "${sources[@]}" \
  -sMODULARIZE=1 -sEXPORT_NAME=createD88Module -sENVIRONMENT=web \
  -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648 \
  -sFORCE_FILESYSTEM=1 -sEXIT_RUNTIME=0 \
  -sEXPORTED_FUNCTIONS=_d88webProcess \
  -sEXPORTED_RUNTIME_METHODS=FS,ccall \
  -o "$out/d88web.js")
rm -rf "$json_include"

cp "$here/index.html" "$here/page.js" "$here/page.css" "$out/"
cp "$here/node_modules/fflate/umd/index.js" "$out/fflate.js"
cp "$here/node_modules/crc-32/crc32.js" "$out/crc32.js"
cp "$here/node_modules/js-sha1/build/sha1.min.js" "$out/sha1.js"
mkdir -p "$out/licences"
cp "$here/node_modules/fflate/LICENSE" "$out/licences/fflate.txt"
cp "$here/node_modules/crc-32/LICENSE" "$out/licences/crc-32.txt"
cp "$here/node_modules/js-sha1/LICENSE.txt" "$out/licences/js-sha1.txt"
cp "$root/LICENSE" "$out/licences/d88cut.txt"
echo "web/build.sh: the page is in $out/index.html"
