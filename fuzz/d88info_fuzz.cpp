// libFuzzer target: takes any bytes as a D88 file and drives d88info's
// report over it in memory, as d88info's main does for one file: the
// examination of every image with the options that main passes for the
// output asked, then that output, handed over in pieces as main writes
// them. The input's last byte chooses the output as main's options would:
// bit 0 --sums, bit 1 --sectors, and the rest (modulo 4) the text, --json,
// --svg or --check (which takes neither bit); so across inputs every output
// and every combination of them is reached, at the cost of one output an
// input. It checks what d88info promises whatever the input:
//   - every indexed image is accounted for;
//   - the JSON parses, holds the one file with one image per report, and
//     carries the path as given (as hex too where it is not UTF-8), with or
//     without the sector lists;
//   - the sector map is well-formed XML (where expat is at hand);
//   - --check's verdict is whole exactly when it wrote no line, and each
//     line names the file as shown;
//   - every output is UTF-8 with no control character but the line feed
//     and no bidirectional control, so that nothing in a file or its path
//     reaches a terminal raw; the text ends in a line feed;
//   - a second examination of the same bytes by a fresh reader, keeping
//     everything (checksums and records), gives the same plain text as the
//     first, which a text writer was handed beside the output asked:
//     nothing is carried over from one walk to the next, and what main
//     leaves out for an output changes nothing the text shows.
// Memory is bounded by libFuzzer's own limits (-rss_limit_mb and
// -malloc_limit_mb, given by .ci/run), which a report that grows with the
// input runs into. The writers' output is checked piece by piece and kept
// only up to a bound, as d88info itself keeps none of it.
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
#include "info/check_report.h"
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

// Hands every part of the report to each of two writers.
class Both : public ReportWriter {
public:
    Both(ReportWriter& first, ReportWriter& second) : first_(first), second_(second) {}
    void beginFile(const FileHead& file) override {
        first_.beginFile(file);
        second_.beginFile(file);
    }
    void image(const FileHead& file, const ImageReport& image) override {
        first_.image(file, image);
        second_.image(file, image);
        // One report per distinct header: a header found again is one
        // image with its repeats.
        indexed += 1 + image.repeats.size();
    }
    void endFile(const FileHead& file) override {
        first_.endFile(file);
        second_.endFile(file);
    }
    void end(const SetSummary& set) override {
        first_.end(set);
        second_.end(set);
    }
    std::size_t indexed = 0;

private:
    ReportWriter& first_;
    ReportWriter& second_;
};

// Examines the input as d88info's main does for one file, handing the
// report to `writer` and to a writer of the plain text, whose output comes
// back.
Output examine(const std::string& shownPath, const ExamineOptions& options, ReportWriter& writer) {
    const std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
    if (!image->open(inputPath.c_str())) {
        fail("open refused a file that exists");
    }
    Output plain;
    plain.what = "the plain text";
    TextReportWriter text(ReportOptions{}, collect(plain));
    Both both(writer, text);
    SetSummary set = emptySet();
    examineFile(*image, shownPath, image->fileSize(), options, both, set);
    both.end(set);
    if (both.indexed != static_cast<std::size_t>(image->imageCount())) {
        fail("the report does not account for every indexed image");
    }
    if (plain.whole && (plain.kept.empty() || plain.kept.back() != '\n')) {
        fail("the plain text does not end in a line feed", plain.kept);
    }
    return plain;
}

// A writer that writes nothing.
class Nothing : public ReportWriter {
public:
    void beginFile(const FileHead&) override {}
    void image(const FileHead&, const ImageReport&) override {}
    void endFile(const FileHead&) override {}
    void end(const SetSummary&) override {}
};

void checkText(const Output& output) {
    if (output.whole && (output.kept.empty() || output.kept.back() != '\n')) {
        fail(std::string(output.what) + " does not end in a line feed", output.kept);
    }
}

// The JSON, parsed back where it was kept whole.
void checkJson(const Output& output, const ReportOptions& options, std::size_t images,
               const std::string& shownPath) {
    if (!output.whole) {
        return;
    }
    ExpectedJson expected;
    expected.images = images;
    expected.pathIsUtf8 = isUtf8(shownPath);
    expected.path = shownPath;
    expected.pathHex = expected.pathIsUtf8 ? "" : hexBytes(shownPath);
    const std::string problem = jsonReportProblem(output.kept, expected);
    if (!problem.empty()) {
        fail(std::string(output.what) + (options.sectors ? " with sectors " : " ") + problem,
             output.kept);
    }
}

void checkSvg(const Output& output) {
    if (!output.whole) {
        return;
    }
    const std::string problem = xmlProblem(output.kept);
    if (!problem.empty()) {
        fail("the sector map is not well-formed XML", problem + "\n" + output.kept);
    }
}

// Counts the images a writer is handed.
class Counting : public ReportWriter {
public:
    explicit Counting(ReportWriter& writer) : writer_(writer) {}
    void beginFile(const FileHead& file) override { writer_.beginFile(file); }
    void image(const FileHead& file, const ImageReport& image) override {
        ++images;
        writer_.image(file, image);
    }
    void endFile(const FileHead& file) override { writer_.endFile(file); }
    void end(const SetSummary& set) override { writer_.end(set); }
    std::size_t images = 0;

private:
    ReportWriter& writer_;
};

// --check's lines: each names the file, and there are some exactly where
// the verdict is that a file is not whole.
void checkLines(const Output& output, const CheckReportWriter& check,
                const std::string& shownPath) {
    if (check.allWhole() != (output.bytes == 0)) {
        fail("--check's verdict and its lines disagree", output.kept);
    }
    if (!output.whole) {
        return;
    }
    const std::string lead = readablePath(shownPath) + ": ";
    for (std::size_t at = 0; at < output.kept.size();) {
        const std::size_t end = output.kept.find('\n', at);
        if (end == std::string::npos) {
            fail("a line of --check does not end in a line feed", output.kept);
        }
        if (output.kept.compare(at, lead.size(), lead) != 0) {
            fail("a line of --check does not begin with the file's name", output.kept);
        }
        at = end + 1;
    }
}

enum class Shown { text, json, svg, check };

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
    const Shown shown = static_cast<Shown>((choice >> 2) % 4);
    if (shown == Shown::check) {
        asked = ReportOptions{};  // it goes with neither
    }
    ExamineOptions examined;
    examined.digests = shown == Shown::json || (shown == Shown::text && asked.sums);
    examined.records = (shown == Shown::text || shown == Shown::json) && asked.sectors;

    Output output;
    std::unique_ptr<ReportWriter> writer;
    CheckReportWriter* check = nullptr;
    switch (shown) {
        case Shown::text:
            output.what = "the text";
            writer = std::make_unique<TextReportWriter>(asked, collect(output));
            break;
        case Shown::json:
            output.what = "the JSON";
            writer = std::make_unique<JsonReportWriter>(asked, collect(output));
            break;
        case Shown::svg:
            output.what = "the sector map";
            writer = std::make_unique<SvgReportWriter>(collect(output));
            break;
        case Shown::check: {
            output.what = "the lines of --check";
            auto lines = std::make_unique<CheckReportWriter>(collect(output), false);
            check = lines.get();
            writer = std::move(lines);
            break;
        }
    }
    Counting counted(*writer);
    const Output text = examine(shownPath, examined, counted);
    switch (shown) {
        case Shown::text:
            checkText(output);
            break;
        case Shown::json:
            checkJson(output, asked, counted.images, shownPath);
            break;
        case Shown::svg:
            checkSvg(output);
            break;
        case Shown::check:
            checkLines(output, *check, shownPath);
            break;
    }

    Nothing nothing;
    const Output again = examine(shownPath, ExamineOptions{}, nothing);
    if (text.whole && again.kept != text.kept) {
        fail("a second examination of the same bytes gave another text",
             text.kept + "\n--- again:\n" + again.kept);
    }
    return 0;
}
