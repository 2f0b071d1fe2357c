// The page's one entry into the programs' code, compiled to WebAssembly.
//
// The page runs four instances of the module at once, in four workers,
// each with the chosen file in its in-memory file system under the file's
// own name (the reader takes a file named .2d of a dump's size for a raw
// 2D dump): one calls d88webCut, d88cut's own road (cutImages) in a fresh
// folder, so that the files it writes, its standard output (the Shift-JIS
// recognition lines) and its standard error are exactly d88cut's; one
// d88webConvert, d88conv's run on the same file; the other two call
// d88webExamine, d88info's examination of the same file, one for its
// report (the tables, with the checksums), one for its sector maps, then
// d88webPart for each of their outputs. A file put back (d88webPut) is
// d88put's run in an instance of its own.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/run.h"
#include "conv/conv_command.h"
#include "cut/cutter.h"
#include "image/d88_image.h"
#include "info/digest.h"
#include "info/json_report.h"
#include "info/report.h"
#include "info/svg_report.h"
#include "info/text_report.h"
#include "merge/merge_command.h"
#include "put/put_command.h"

namespace {

D88Image image;
// The last call's status, and the last examination's report and outputs,
// each handed to the page by d88webPart as a text of its own, so that the
// page neither parses nor copies the large ones (the maps) as part of one
// JSON document. A map is drawn when it is asked for, so that the page
// shows the first images while the worker draws the next.
std::string status;
std::vector<FileReport> examined;
std::string jsonText;
std::string reportText;
std::string legendText;
std::string panelText;
bool mapsExamined = false;  // the last examination kept the records a map draws

// What an examination makes (d88webExamine's `outputs`).
constexpr int kReportOutputs = 1;  // the JSON, the text and the legend
constexpr int kMapOutputs = 2;     // the sector maps
// With the report: its checksums given afterwards (d88webDigests), so that
// the page's worker can have the files' bytes hashed by others while it
// examines the next images.
constexpr int kDigestsLater = 4;
// A checksum as d88webDigests takes it: the CRC-32, most significant byte
// first, then the SHA-1.
constexpr std::size_t kDigestBytes = 24;

bool reportPending = false;  // the last examination waits for its checksums

// The files the last examination found written, in the order it computed
// (or was to compute) their checksums: image by image, each image's
// entries in table order.
std::vector<EntryReport*> writtenEntries() {
    std::vector<EntryReport*> entries;
    for (ImageReport& one : examined.front().images) {
        for (EntryReport& entry : one.entries) {
            if (entry.written) {
                entries.push_back(&entry);
            }
        }
    }
    return entries;
}

// The report of the last examination, with its checksums: the JSON (every
// image's tracks left out), the text and the legend.
void formatReport() {
    // The report of several files: this one alone, with its checksums.
    ReportOptions options;
    options.sums = true;
    reportText = formatText(examined, options);
    legendText = formatSvgLegend();
    // The page reads no track of the JSON (the maps show them), and they
    // are most of its text: its images carry "tracks": [] instead.
    std::vector<std::vector<TrackReport>> tracks;
    for (ImageReport& one : examined.front().images) {
        tracks.push_back(std::move(one.tracks));
        one.tracks.clear();
    }
    jsonText = formatJson(examined, options);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        examined.front().images[i].tracks = std::move(tracks[i]);
    }
}

// The lines of `list`, a line feed after each, appended to `arguments`
// (the page's names hold no line feed).
void appendLines(std::vector<std::string>& arguments, const char* list) {
    for (const char* at = list; *at != '\0';) {
        const char* end = at;
        while (*end != '\0' && *end != '\n') {
            ++end;
        }
        arguments.emplace_back(at, end);
        at = *end == '\n' ? end + 1 : end;
    }
}

// A program's run over these arguments, as its main would start it.
int runProgram(cli::Run run, const char* name, const std::vector<std::string>& arguments) {
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    cli::CommandLine line;
    line.invokedAs = name;
    line.count = static_cast<int>(pointers.size());
    line.arguments = pointers.data();
    return run(line);
}

}  // namespace

extern "C" {

// d88cut's run: cuts the D88 file (or raw 2D dump) at `path` into the folder `folder`
// (which must exist), its console lines on the module's standard output and
// standard error, which the page collects byte by byte. Returns a JSON text
// that lives until the next call:
//   {"opened": false}                        the file could not be opened
//   {"opened": true, "allWritten": bool}     as cutImages says
const char* d88webCut(const char* path, const char* folder) {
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
    static_cast<void>(image.open(nullptr));
    status =
        std::string("{\"opened\": true, \"allWritten\": ") + (allWritten ? "true" : "false") + "}";
    return status.c_str();
}

// d88info's examination of the D88 file at `path`, shown as `shownName`,
// for the outputs `outputs` asks for (a sum of kReportOutputs and
// kMapOutputs, and kDigestsLater), had from d88webPart: its report (the
// JSON and the text, with the checksums, and the maps' legend) and its
// sector maps. Each costs what d88info's own output of it costs: the
// checksums only for the report, every track's records only for the maps,
// so that two instances can each make one of them at once. With
// kDigestsLater the report waits for d88webDigests: the module's checksums
// (info/digest_web.cpp) are then left to the page, which takes the bytes
// of each file written as they come. Returns a JSON text that lives until
// the next call:
//   {"opened": false}                        the file could not be opened
//   {"opened": true, "panels": N, "digests": K}
//                                            N images, a map each, and K
//                                            files written (a checksum each)
const char* d88webExamine(const char* path, const char* shownName, int outputs) {
    examined.clear();
    reportPending = false;
    jsonText.clear();
    reportText.clear();
    legendText.clear();
    panelText.clear();
    mapsExamined = false;
    if (!image.open(path)) {
        status = "{\"opened\": false}";
        return status.c_str();
    }
    const bool report = (outputs & kReportOutputs) != 0;
    const std::int64_t fileBytes = image.fileSize();
    ExamineOptions examineOptions;
    examineOptions.digests = report;
    examineOptions.records = (outputs & kMapOutputs) != 0;
    examined.push_back(examineFile(image, shownName, fileBytes, examineOptions));
    mapsExamined = examineOptions.records;
    reportPending = report && (outputs & kDigestsLater) != 0;
    if (report && !reportPending) {
        formatReport();
    }
    static_cast<void>(image.open(nullptr));
    status = "{\"opened\": true, \"panels\": " + std::to_string(examined.front().images.size()) +
             ", \"digests\": " + std::to_string(writtenEntries().size()) + "}";
    return status.c_str();
}

// The checksums of the last examination's files written, for one made with
// kDigestsLater: the file at `path` holds kDigestBytes for each, in the
// order d88webExamine's checksums were asked for. Makes the report (had
// from d88webPart). Returns {"filled": true}, or {"filled": false} where
// no report waits or the file does not hold one checksum for each (the
// report then stays unmade).
const char* d88webDigests(const char* path) {
    status = "{\"filled\": false}";
    if (!reportPending) {
        return status.c_str();
    }
    const std::vector<EntryReport*> entries = writtenEntries();
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return status.c_str();
    }
    std::vector<std::uint8_t> bytes(entries.size() * kDigestBytes + 1);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != entries.size() * kDigestBytes) {
        return status.c_str();
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::uint8_t* at = bytes.data() + k * kDigestBytes;
        FileDigest& digest = entries[k]->digest;
        digest.crc32 = static_cast<std::uint32_t>(at[0]) << 24 |
                       static_cast<std::uint32_t>(at[1]) << 16 |
                       static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
        for (int i = 0; i < 20; ++i) {
            digest.sha1[i] = at[4 + i];
        }
        digest.valid = true;
    }
    formatReport();
    reportPending = false;
    status = "{\"filled\": true}";
    return status.c_str();
}

// One of the last examination's outputs, living until the next call of
// d88webPart or d88webExamine (a map, drawn now) or the next examination:
// of one that made the report, "json" (d88info --json, every image's
// tracks left out), "text" (d88info --sums) or "legend"; of one that made
// the maps, "panel" number `index` (the sector maps); as UTF-8 (every text
// in them is; a stray byte becomes U+FFFD in the page); "" for anything
// else.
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
    if (part == "panel" && mapsExamined && !examined.empty() && index >= 0 &&
        static_cast<std::size_t>(index) < examined.front().images.size()) {
        panelText = formatSvgPanel(examined.front().images[static_cast<std::size_t>(index)]);
        return panelText.c_str();
    }
    return "";
}

// d88conv's own run, `d88conv [--lossy] -o FOLDER -- NAME`, in the folder
// `from` that holds the file NAME, so that its messages name the file as
// the page's user knows it; each conversion is left in FOLDER (which must
// exist) under d88conv's name for it. Its lines go to the module's
// standard output and standard error. Returns a JSON text that lives until
// the next call: {"status": N}, d88conv's exit status (-1: `from` is no
// folder). A run of d88conv closes standard output: the instance takes no
// further call.
const char* d88webConvert(const char* from, const char* name, const char* folder, int lossy) {
    int exitStatus = -1;
    if (chdir(from) == 0) {
        std::vector<std::string> arguments;
        if (lossy != 0) {
            arguments.emplace_back("--lossy");
        }
        arguments.insert(arguments.end(), {"-o", folder, "--", name});
        exitStatus = runProgram(runD88conv, "d88conv", arguments);
    }
    status = "{\"status\": " + std::to_string(exitStatus) + "}";
    return status.c_str();
}

// d88put's own run, `d88put -- IMAGE OUT FILE...`, in the folder `from`;
// `files` holds the FILEs' paths, a line feed after each (the page names
// them by their layout entries, which hold no line feed). Its lines go to
// the module's standard output and standard error. Returns a JSON text
// that lives until the next call: {"status": N}, d88put's exit status (-1:
// `from` is no folder). Like d88conv's, a run closes standard output.
const char* d88webPut(const char* from, const char* imagePath, const char* outPath,
                      const char* files) {
    int exitStatus = -1;
    if (chdir(from) == 0) {
        std::vector<std::string> arguments{"--", imagePath, outPath};
        appendLines(arguments, files);
        exitStatus = runProgram(runD88put, "d88put", arguments);
    }
    status = "{\"status\": " + std::to_string(exitStatus) + "}";
    return status.c_str();
}

// d88merge's own run, `d88merge -- OUT FILE...`, in the folder `from`;
// `files` holds the FILEs' paths, a line feed after each. Its lines go to
// the module's standard output and standard error. Returns a JSON text
// that lives until the next call: {"status": N}, d88merge's exit status
// (-1: `from` is no folder). Like d88conv's, a run closes standard output.
const char* d88webMerge(const char* from, const char* outPath, const char* files) {
    int exitStatus = -1;
    if (chdir(from) == 0) {
        std::vector<std::string> arguments{"--", outPath};
        appendLines(arguments, files);
        exitStatus = runProgram(runD88merge, "d88merge", arguments);
    }
    status = "{\"status\": " + std::to_string(exitStatus) + "}";
    return status.c_str();
}

}  // extern "C"
