// libFuzzer target: takes any bytes as a D88 file and drives d88info's
// report over it in memory, as d88info's main does for one file: the
// examination of every image with the options that main passes for the
// output asked, then that output, handed over in pieces as main writes
// them. The input's last byte chooses the output as main's options would:
// bit 0 --sums, bit 1 --sectors, and the rest (modulo 3) the text, --json
// or --svg; so across inputs every output and every combination of them is
// reached, at the cost of one output an input. It checks what d88info
// promises whatever the input:
//   - every indexed image is accounted for;
//   - the JSON parses, holds the one file with one image per report, and
//     carries the path as given (as hex too where it is not UTF-8), with or
//     without the sector lists;
//   - the sector map is well-formed XML (where expat is at hand);
//   - every output is UTF-8 with no control character but the line feed
//     and no bidirectional control, so that nothing in a file or its path
//     reaches a terminal raw; the text ends in a line feed;
//   - a second examination of the same bytes by a fresh reader, keeping
//     everything (checksums and records), gives the same plain text as the
//     first: nothing is carried over from one walk to the next, and what
//     main leaves out for an output changes nothing the text shows.
// Memory is bounded by libFuzzer's own limits (-rss_limit_mb and
// -malloc_limit_mb, given by .ci/run), which a report that grows with the
// input runs into. The writers' output is checked piece by piece and kept
// only up to a bound, as d88info itself keeps none of it: a small file can
// list millions of sector records.
//
// The bytes are written to a file in a scratch folder of this process
// alone, since the reader opens a path. The path shown in the report is
// made from the input's last bytes, so that it is any bytes too.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/output_checks.h"
#include "fuzz/scratch_folder.h"
#include "image/d88_image.h"
#include "info/describe.h"
#include "info/json_report.h"
#include "info/report.h"
#include "info/svg_report.h"
#include "info/text_report.h"

namespace {

std::string scratch;
std::string inputPath;

[[noreturn]] void fail(const std::string& what, const std::string& detail = "") {
    std::fprintf(stderr, "d88info_fuzz: %s\n", what.c_str());
    if (!detail.empty()) {
        std::fprintf(stderr, "%.2000s\n", detail.c_str());
    }
    std::abort();
}

// A writer's output as it comes: every piece checked for unsafe bytes as it
// arrives, and the text kept up to kKeptBytes.
constexpr std::size_t kKeptBytes = 16u << 20;

struct Output {
    const char* what = "";
    std::string kept;
    std::size_t bytes = 0;
    bool whole = true;  // nothing was dropped from `kept`
};

ReportSink collect(Output& output) {
    return [&output](const std::string& piece) {
        const std::size_t bad = firstUnsafeByte(piece);
        if (bad != std::string::npos) {
            const std::size_t lineStart = piece.rfind('\n', bad);
            const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
            fail(
                std::string(output.what) + " holds a control character or a byte that is not UTF-8",
                piece.substr(from, piece.find('\n', bad) - from));
        }
        output.bytes += piece.size();
        if (output.whole && output.kept.size() + piece.size() <= kKeptBytes) {
            output.kept += piece;
        } else {
            output.whole = false;
            output.kept.clear();
        }
    };
}

// The text as d88info's main writes it for one file.
Output writeText(const FileReport& report, const ReportOptions& options, const char* what) {
    Output output;
    output.what = what;
    const ReportSink sink = collect(output);
    SetSummary set = emptySet();
    writeTextFile(report, options, true, sink);
    addToSet(set, report);
    writeTextSet(set, sink);
    if (output.whole && (output.kept.empty() || output.kept.back() != '\n')) {
        fail(std::string(what) + " does not end in a line feed", output.kept);
    }
    return output;
}

// The JSON likewise, parsed back where it was kept whole.
void writeAndCheckJson(const FileReport& report, const ReportOptions& options,
                       const std::string& shownPath) {
    Output output;
    output.what = options.sectors ? "the JSON with sectors" : "the JSON";
    JsonReportWriter writer(options, collect(output));
    SetSummary set = emptySet();
    writer.begin();
    writer.file(report);
    addToSet(set, report);
    writer.end(set);
    if (!output.whole) {
        return;
    }
    ExpectedJson expected;
    expected.images = report.images.size();
    expected.pathIsUtf8 = isUtf8(shownPath);
    expected.path = shownPath;
    expected.pathHex = expected.pathIsUtf8 ? "" : hexBytes(shownPath);
    const std::string problem = jsonReportProblem(output.kept, expected);
    if (!problem.empty()) {
        fail(std::string(output.what) + " " + problem, output.kept);
    }
}

void checkSvg(const std::string& svg) {
    const std::size_t bad = firstUnsafeByte(svg);
    if (bad != std::string::npos) {
        fail("the sector map holds a control character or a byte that is not UTF-8",
             svg.substr(bad > 200 ? bad - 200 : 0, 400));
    }
    const std::string problem = xmlProblem(svg);
    if (!problem.empty()) {
        fail("the sector map is not well-formed XML", problem + "\n" + svg);
    }
}

FileReport examine(const std::string& shownPath, const ExamineOptions& options) {
    const std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
    if (!image->open(inputPath.c_str())) {
        fail("open refused a file that exists");
    }
    FileReport report = examineFile(*image, shownPath, image->fileSize(), options);
    // One report per distinct header: a header found again is one image
    // with its repeats.
    std::size_t indexed = 0;
    for (const ImageReport& shown : report.images) {
        indexed += 1 + shown.repeats.size();
    }
    if (indexed != static_cast<std::size_t>(image->imageCount())) {
        fail("the report does not account for every indexed image");
    }
    return report;
}

// The rows the sector listings of a report would hold.
std::size_t listedRows(const FileReport& report) {
    std::size_t rows = 0;
    for (const ImageReport& shown : report.images) {
        for (const TrackReport& track : shown.tracks) {
            rows += track.listsOwnRecords() ? track.sectors().size() + 1 : 1;
        }
    }
    return rows;
}

// The sector listings grow with the records the walks keep: tracks that
// start apart but join later are each listed in full, so a megabyte of
// input can ask for a gigabyte of listing, which under the sanitizers takes
// longer than a fuzz run may. Their code is the same for a few rows as for
// millions; inputs that ask for more are listed no further.
constexpr std::size_t kListedRowsChecked = 100000;

enum class Shown { text, json, svg };

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratchFolder("d88info-fuzz");
    if (scratch.empty()) {
        fail("cannot make a scratch folder");
    }
    inputPath = scratch + "/input.d88";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* input = std::fopen(inputPath.c_str(), "wb");
    if (input == nullptr || std::fwrite(data, 1, size, input) != size || std::fclose(input) != 0) {
        fail("cannot write the input file");
    }
    const std::size_t pathBytes = size < 12 ? size : 12;
    const std::string shownPath =
        "in/" + std::string(reinterpret_cast<const char*>(data) + size - pathBytes, pathBytes);

    // The command line the last byte stands for, and what main examines
    // for it.
    const unsigned choice = size > 0 ? data[size - 1] : 0u;
    ReportOptions asked;
    asked.sums = (choice & 1u) != 0;
    asked.sectors = (choice & 2u) != 0;
    const Shown shown = static_cast<Shown>((choice >> 2) % 3);
    ExamineOptions examined;
    examined.digests = shown == Shown::json || (shown == Shown::text && asked.sums);
    examined.records = shown == Shown::svg || asked.sectors;

    const FileReport report = examine(shownPath, examined);
    if (asked.sectors && listedRows(report) > kListedRowsChecked) {
        asked.sectors = false;
    }
    switch (shown) {
        case Shown::text:
            writeText(report, asked, "the text");
            break;
        case Shown::json:
            writeAndCheckJson(report, asked, shownPath);
            break;
        case Shown::svg:
            checkSvg(formatSvg(report));
            break;
    }

    const ReportOptions plain;
    const Output text = writeText(report, plain, "the plain text");
    const Output again = writeText(examine(shownPath, ExamineOptions{}), plain, "the text again");
    if (text.whole && again.kept != text.kept) {
        fail("a second examination of the same bytes gave another text",
             text.kept + "\n--- again:\n" + again.kept);
    }
    return 0;
}
