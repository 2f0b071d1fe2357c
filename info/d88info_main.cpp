// d88info: shows what D88 files hold (their images, their tracks and
// sectors, anything odd about them), which disk of the set each image is,
// and what d88cut would get from it, file by file.
//
// Several files may be named; each is examined in the order given and the
// exit status is the worst of them: a file that cannot be opened is
// reported on standard error and the others are still examined.
#include "info/d88info_main.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "console/console.h"
#include "image/d88_image.h"
#include "info/describe.h"
#include "info/json_report.h"
#include "info/report.h"
#include "info/set_summary.h"
#include "info/svg_report.h"
#include "info/text_report.h"
#include "words/words_text.h"

namespace {

using cli::kExitRefused;  // a usage error, or a file that cannot be opened
using cli::kExitSuccess;
using cli::kExitWriteFailed;

const cli::Program kProgram = {
    "d88info",
    "FILE...",
    "Shows what D88 disk-image files hold and what d88cut would get from them.\n"
    "\n"
    "For every image: its number, offset and name, write protection, media type,\n"
    "disk size against the bytes the file holds, the tracks present, sectors per\n"
    "track and sector sizes, anything odd about its tracks and sectors, which disk\n"
    "of the set it is and, for disks A, B and C, what d88cut gets for each file.\n"
    "Several files are examined in the order given.\n",
    "a file",
    "Exit status: 0 when every file was read, 1 for a usage error or when a file\n"
    "cannot be opened (the others are still examined), 2 when standard output\n"
    "cannot be written or memory runs out.\n",
};

struct Options {
    bool json = false;
    bool svg = false;
    ReportOptions report;
};

// Everything d88info writes is UTF-8 text, through the console layer: on a
// console it is shown as the console can show it, redirected it goes out as
// those bytes.
// Thrown at the first write of standard output that fails (a full disk, a
// closed descriptor, a pipe whose reader has gone): the report stops
// there, however much of it is left, and the run ends with status 2.
struct OutputLost {};

void writeOut(const std::string& text) {
    cli::writeOut(text);
    if (consoleOutputError() != 0) {
        throw OutputLost{};
    }
}

// Opens one named file; on failure says why on standard error.
bool openFile(D88Image& image, const std::string& file) {
    OpenFailure why;
    const bool opened = image.open(file.c_str(), &why);
    if (!opened) {
        cli::cannotOpen(file, openFailureText(why));
    }
    return opened;
}

// The report of every file, in the one writer the options choose (the
// text, the JSON, or the sector map of one file), and the set summary after
// them. Each file's report goes out in pieces as it is made: an image as
// soon as it is examined; only the set summary, a few numbers an image, is
// kept to the end.
int report(D88Image& image, const Options& options, const std::vector<std::string>& files) {
    int status = kExitSuccess;
    const ReportSink sink = [](const std::string& piece) { writeOut(piece); };
    std::unique_ptr<ReportWriter> writer;
    if (options.svg) {
        writer = std::make_unique<SvgReportWriter>(sink);
    } else if (options.json) {
        writer = std::make_unique<JsonReportWriter>(options.report, sink);
    } else {
        writer = std::make_unique<TextReportWriter>(options.report, sink);
    }
    // The checksums cost more than the rest of a disk's report: computed
    // only for an output that shows them (the map shows none), and the
    // records kept only for one that lists them.
    ExamineOptions examineOptions;
    examineOptions.digests = !options.svg && (options.json || options.report.sums);
    examineOptions.records = !options.svg && options.report.sectors;
    SetSummary set = emptySet();
    for (const std::string& file : files) {
        if (!openFile(image, file)) {
            status = kExitRefused;
            continue;
        }
        // The size the reader reads: for a pipe that of its copy.
        examineFile(image, file, image.fileSize(), examineOptions, *writer, set);
    }
    writer->end(set);
    return status;
}

// Examines the files as the options say.
int examine(const Options& options, const std::vector<std::string>& files, std::int64_t copyLimit) {
    // One reader for all files, each open closing the one before; on the
    // heap, as its block buffer is large for a stack.
    const std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
    image->setCopyLimit(copyLimit);
    try {
        return report(*image, options, files);
    } catch (const OutputLost&) {
        return kExitWriteFailed;  // cli::finish says why
    }
}

}  // namespace

int runD88info(const cli::CommandLine& line) {
    cli::Shell shell(kProgram, line);
    Options options;
    std::vector<std::string> files;
    int status = kExitSuccess;
    if (!shell.parse(
            {cli::flag('\0', "json", &options.json, "one JSON document instead of the table")
                 .inGroup(1),
             cli::flag('\0', "svg", &options.svg,
                       "a sector map of every image as one SVG picture instead\n"
                       "(of one file)")
                 .inGroup(1),
             cli::flag('\0', "sectors", &options.report.sectors,
                       "also list every track's sectors: C H R N, data size, flags"),
             cli::flag('\0', "sums", &options.report.sums,
                       "add the CRC-32 and SHA-1 of every file d88cut would write\n"
                       "(the JSON always carries them)")},
            files, status)) {
        return shell.finish(status);
    }
    // A picture is one document of one file.
    if (options.svg && files.size() > 1) {
        return shell.finish(shell.usageError("--svg takes one file"));
    }
    if (files.empty()) {
        return shell.finish(shell.usageError(""));
    }
    // Standard output is d88info's one output: a report it could not take
    // makes the run a failed one, whatever else happened.
    return shell.finish(examine(options, files, line.copyLimit));
}
