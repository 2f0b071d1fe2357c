// d88info: shows what D88 files hold (their images, their tracks and
// sectors, anything odd about them), which disk of the set each image is,
// and what d88cut would get from it, file by file.
//
// Several files may be named; each is examined in the order given and the
// exit status is the worst of them: a file that cannot be opened is
// reported on standard error and the others are still examined. With
// --check it writes no report but a line for each file d88cut would not
// get whole, and its status says whether all were.
#include "info/d88info_main.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "console/console.h"
#include "image/d88_image.h"
#include "info/check_report.h"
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
// --check's own: 1 says a file is not whole, and 2 is the family's for an
// output not written, so a file that could not be looked at at all has a
// status of its own, lest a script take it for a damaged one or a sound one.
constexpr int kExitNotWhole = 1;
constexpr int kExitUnreadable = 3;

const cli::Program kProgram = {
    "d88info",
    "FILE...",
    "Shows what D88 disk-image files hold and what d88cut would get from them.\n"
    "\n"
    "For every image: its number, offset and name, write protection, media type,\n"
    "disk size against the bytes the file holds, the tracks present, sectors per\n"
    "track and sector sizes, anything odd about its tracks and sectors, which disk\n"
    "of the set it is and, for disks A, B and C, what d88cut gets for each file.\n"
    "Several files are examined in the order given. The bytes tell a D88 file from\n"
    "a raw 2D dump, the name a hint; --format names the format where they cannot.\n"
    "With --check, only a line for each file d88cut would not get whole.\n",
    "a file",
    "Exit status: 0 when every file was read, 1 for a usage error or when a file\n"
    "cannot be opened (the others are still examined), 2 when standard output\n"
    "cannot be written or memory runs out. With --check: 0 when every file of\n"
    "every disk of the set is whole, 1 when one is not (or for a usage error),\n"
    "3 when a FILE cannot be opened, 2 as above.\n",
};

struct Options {
    bool json = false;
    bool svg = false;
    bool check = false;
    bool quiet = false;
    bool formatGiven = false;
    std::string formatName;
    D88Image::Format format = D88Image::Format::byContent;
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

// Opens one named file as the format given (or as its bytes say); on
// failure says why on standard error.
bool openFile(D88Image& image, const std::string& file, D88Image::Format format) {
    OpenFailure why;
    const bool opened = image.open(file.c_str(), &why, format);
    if (!opened) {
        cli::cannotOpen(file, openFailureText(why));
    }
    return opened;
}

// The report of every file, in the one writer the options choose (the
// text, the JSON, the sector map of one file, or --check's lines), and the
// set summary after them. Each file's report goes out in pieces as it is made: an image as
// soon as it is examined; only the set summary, a few numbers an image, is
// kept to the end.
int report(D88Image& image, const Options& options, const std::vector<std::string>& files) {
    int status = kExitSuccess;
    const ReportSink sink = [](const std::string& piece) { writeOut(piece); };
    std::unique_ptr<ReportWriter> writer;
    CheckReportWriter* check = nullptr;
    if (options.check) {
        auto checkWriter = std::make_unique<CheckReportWriter>(sink, options.quiet);
        check = checkWriter.get();
        writer = std::move(checkWriter);
    } else if (options.svg) {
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
        if (!openFile(image, file, options.format)) {
            status = check != nullptr ? kExitUnreadable : kExitRefused;
            continue;
        }
        // The size the reader reads: for a pipe that of its copy.
        examineFile(image, file, image.fileSize(), examineOptions, *writer, set);
    }
    writer->end(set);
    if (check != nullptr && status == kExitSuccess && !check->allWhole()) {
        status = kExitNotWhole;
    }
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
             cli::flag('\0', "check", &options.check,
                       "only a line for each file of a disk of the set that d88cut\n"
                       "would not get whole; the status says whether there is one")
                 .inGroup(1),
             cli::valued('\0', "format", "d88|2d", "a format (d88 or 2d)", &options.formatGiven,
                         &options.formatName,
                         "read every FILE as a D88 file or as a raw 2D dump, where\n"
                         "its bytes cannot tell (else they decide, the name a hint)"),
             cli::flag('\0', "sectors", &options.report.sectors,
                       "also list every track's sectors: C H R N, data size, flags"),
             cli::flag('\0', "sums", &options.report.sums,
                       "add the CRC-32 and SHA-1 of every file d88cut would write\n"
                       "(the JSON always carries them)"),
             cli::flag('q', "quiet", &options.quiet, "with --check, no line: the status alone")},
            files, status)) {
        return shell.finish(status);
    }
    if (!cli::readerFormat(options.formatGiven, options.formatName, options.format)) {
        return shell.finish(shell.usageError(cli::formatError(options.formatName)));
    }
    // A verdict is not a report: nothing of one goes with it.
    if (options.check && (options.report.sectors || options.report.sums)) {
        return shell.finish(
            shell.usageError(std::string(options.report.sectors ? "--sectors" : "--sums") +
                             " and --check do not go together"));
    }
    if (options.quiet && !options.check) {
        return shell.finish(shell.usageError("--quiet goes with --check only"));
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
