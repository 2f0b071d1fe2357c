// The page's one entry into the programs' code, compiled to WebAssembly.
//
// The page puts the chosen file into the module's in-memory file system
// and calls d88webProcess once per module instance, then d88webPart for
// each of d88info's outputs. That runs d88cut's own
// road (cutImages) in a fresh folder, so that the files it writes, its
// standard output (the Shift-JIS recognition lines) and its standard error
// are exactly d88cut's, then d88info's examination of the same file for the
// table and the sector maps.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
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
// The last call's outputs, each handed to the page by d88webPart. Each is
// its own text, so that the page neither parses nor copies the large ones
// (the maps) as part of one JSON document.
std::string status;
std::string jsonText;
std::string reportText;
std::string legendText;
std::vector<std::string> panelTexts;

}  // namespace

extern "C" {

// Cuts the D88 file at `path` into the folder `folder` (which must exist)
// and examines it, showing it as `shownName`. Returns a JSON text that
// lives until the next call:
//   {"opened": false}                        the file could not be opened
//   {"opened": true, "allWritten": bool,     d88cut's run, and how many
//    "panels": N}                            images d88info found
// The cutting's console lines go to the module's standard output and
// standard error, which the page collects byte by byte; d88info's outputs
// are then had from d88webPart.
const char* d88webProcess(const char* path, const char* folder, const char* shownName) {
    jsonText.clear();
    reportText.clear();
    legendText.clear();
    panelTexts.clear();
    if (!image.open(path)) {
        // d88cut's "the file cannot be opened", in Shift-JIS, as it writes it.
        std::fputs(
            "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
            "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n",
            stderr);
        std::fflush(stderr);
        status = "{\"opened\": false}";
        return status.c_str();
    }
    const bool changed = chdir(folder) == 0;
    const bool allWritten = changed && cutImages(image);
    std::fflush(stdout);
    std::fflush(stderr);

    const std::int64_t fileBytes = image.fileSize();
    // The report of several files: this one alone, with its checksums.
    ReportOptions options;
    options.sums = true;
    const std::vector<FileReport> files = {examineFile(image, shownName, fileBytes)};
    jsonText = formatJson(files, options);
    reportText = formatText(files, options);
    legendText = formatSvgLegend();
    for (const ImageReport& one : files.front().images) {
        panelTexts.push_back(formatSvgPanel(one));
    }
    static_cast<void>(image.open(nullptr));
    status = std::string("{\"opened\": true, \"allWritten\": ") + (allWritten ? "true" : "false") +
             ", \"panels\": " + std::to_string(panelTexts.size()) + "}";
    return status.c_str();
}

// One of the last call's outputs, living until the next call: "json"
// (d88info --json), "text" (d88info --sums), "legend" or "panel" number
// `index` (the sector maps), as UTF-8 (every text in them is, a stray byte
// becomes U+FFFD in the page); "" for anything else.
const char* d88webPart(const char* name, int index) {
    const std::string part = name;
    if (part == "json") {
        return jsonText.c_str();
    }
    if (part == "text") {
        return reportText.c_str();
    }
    if (part == "legend") {
        return legendText.c_str();
    }
    if (part == "panel" && index >= 0 && static_cast<std::size_t>(index) < panelTexts.size()) {
        return panelTexts[static_cast<std::size_t>(index)].c_str();
    }
    return "";
}

}  // extern "C"
