// The page's one entry into the programs' code, compiled to WebAssembly.
//
// The page puts the chosen file into the module's in-memory file system
// and calls d88webProcess once per module instance. That runs d88cut's own
// road (cutImages) in a fresh folder, so that the files it writes, its
// standard output (the Shift-JIS recognition lines) and its standard error
// are exactly d88cut's, then d88info's examination of the same file for the
// table and the sector maps.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cutter.h"
#include "d88_image.h"
#include "json_report.h"
#include "report.h"
#include "svg_report.h"
#include "text_report.h"

namespace {

D88Image image;
std::string result;

}  // namespace

extern "C" {

// Cuts the D88 file at `path` into the folder `folder` (which must exist)
// and examines it, showing it as `shownName`. Returns a JSON text that
// lives until the next call:
//   {"opened": false}                        the file could not be opened
//   {"opened": true, "allWritten": bool,     d88cut's run
//    "report": {...}, "text": "...",         d88info --json and its table
//    "legend": "<svg>", "panels": ["<svg>", ...]}
// The cutting's console lines go to the module's standard output and
// standard error, which the page collects byte by byte.
const char* d88webProcess(const char* path, const char* folder, const char* shownName) {
    nlohmann::json out;
    if (!image.open(path)) {
        // d88cut's "the file cannot be opened", in Shift-JIS, as it writes it.
        std::fputs(
            "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
            "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n",
            stderr);
        std::fflush(stderr);
        out["opened"] = false;
        result = out.dump();
        return result.c_str();
    }
    out["opened"] = true;
    const bool changed = chdir(folder) == 0;
    out["allWritten"] = changed && cutImages(image);
    std::fflush(stdout);
    std::fflush(stderr);

    const std::int64_t fileBytes = image.fileSize();
    // The report of several files: this one alone, with its checksums.
    ReportOptions options;
    options.sums = true;
    const std::vector<FileReport> files = {examineFile(image, shownName, fileBytes)};
    const FileReport& report = files.front();
    out["report"] = nlohmann::json::parse(formatJson(files, options))["files"][0];
    out["text"] = formatText(files, options);
    out["legend"] = formatSvgLegend();
    nlohmann::json panels = nlohmann::json::array();
    for (const ImageReport& one : report.images) {
        panels.push_back(formatSvgPanel(one));
    }
    out["panels"] = panels;
    static_cast<void>(image.open(nullptr));
    // Every text in it is UTF-8 already; a stray byte would become U+FFFD
    // rather than end the run.
    result = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return result.c_str();
}

}  // extern "C"
